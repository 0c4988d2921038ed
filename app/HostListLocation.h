#pragma once
// Where the host list lives: IPAddress.dat in the user's data folder, so the program shows the
// same list however it was started (from the desktop menu or from a shell in any folder).
// Earlier versions kept it in the current directory or beside the program; such a file is
// copied over once, the first time the data folder has none.

#include <QString>
#include <QStringList>

#include <filesystem>

namespace dvr {

/// The host file in `dataFolder` (created when missing). When it does not exist yet, the first
/// IPAddress.dat found in `earlierFolders` is copied there; the earlier file itself is left
/// alone.
std::filesystem::path prepareHostListFile(const QString& dataFolder, const QStringList& earlierFolders);

}  // namespace dvr
