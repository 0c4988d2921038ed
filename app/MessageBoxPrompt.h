#pragma once
// UserPrompt with the platform's message boxes and folder picker.

#include <QPointer>
#include <QWidget>

#include "engine/UserPrompt.h"

namespace dvr {

class MessageBoxPrompt final : public UserPrompt {
public:
    /// Boxes are owned by this window (the main window once it exists).
    void setOwner(QWidget* owner) { owner_ = owner; }

    void showMessage(const std::string& text) override;
    bool confirm(const std::string& text, const std::string& title) override;
    void showError(const std::string& text) override;
    std::optional<std::string> chooseDirectory(const std::string& caption, const std::string& root) override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace dvr
