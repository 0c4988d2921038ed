#pragma once
// FolderOpener with the platform's file manager: Explorer with the file selected on Windows,
// Finder with it revealed on macOS; elsewhere the desktop's handler for folders, which opens
// the folder (selecting a file there depends on which file manager the desktop runs). Where
// nothing takes the folder (no file manager registered), the user is told so.

#include <QUrl>

#include <functional>

#include "app/FolderOpener.h"
#include "engine/UserPrompt.h"

namespace dvr {

class DesktopFolderOpener final : public FolderOpener {
public:
    /// Hands a folder to the desktop; false when nothing took it.
    using UrlOpener = std::function<bool(const QUrl&)>;

    /// `prompt` hears of a folder that could not be opened.
    explicit DesktopFolderOpener(UserPrompt& prompt, UrlOpener openUrl = {});

    void openFolder(const QString& folder, const QString& file = {}) override;

private:
    UserPrompt& prompt_;
    UrlOpener openUrl_;
};

}  // namespace dvr
