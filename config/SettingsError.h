#pragma once

#include <stdexcept>

namespace dvr {

/// The settings file cannot be read or written, or holds a value that cannot be used; the text
/// says which file, and where it can, which line and key.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace dvr
