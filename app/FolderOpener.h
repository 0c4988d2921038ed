#pragma once
// Shows a folder in the platform's file manager. Windows take it by reference so tests can
// record what would have been opened instead of starting a file manager.

#include <QString>

namespace dvr {

class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    /// Opens `folder`; selects `file` in it where the platform's file manager can do that
    /// (an empty `file` selects nothing).
    virtual void openFolder(const QString& folder, const QString& file = {}) = 0;
};

}  // namespace dvr
