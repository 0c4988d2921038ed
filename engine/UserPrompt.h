#pragma once
// What window code asks of the user: messages, a yes/no confirmation, a folder. Windows take
// it by reference so tests can answer instead of a person; the desktop program implements it
// with message boxes and the platform's folder picker.

#include <optional>
#include <string>

namespace dvr {

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    /// An information message with an OK button. UTF-8.
    virtual void showMessage(const std::string& text) = 0;
    /// OK/Cancel question without an icon, OK the default. True when the user chose OK.
    virtual bool confirm(const std::string& text, const std::string& title) = 0;
    /// An error that escaped an event handler; the program goes on afterwards.
    virtual void showError(const std::string& text) = 0;
    /// A folder picker; nullopt when the user cancelled.
    virtual std::optional<std::string> chooseDirectory(const std::string& caption, const std::string& root) = 0;
};

}  // namespace dvr
