#pragma once
// FolderOpener with the platform's file manager: Explorer with the file selected on Windows,
// Finder with it revealed on macOS; elsewhere the desktop's handler for folders, which opens
// the folder (selecting a file there depends on which file manager the desktop runs).

#include "app/FolderOpener.h"

namespace dvr {

class DesktopFolderOpener final : public FolderOpener {
public:
    void openFolder(const QString& folder, const QString& file = {}) override;
};

}  // namespace dvr
