/*
 * Puts the host file in the data folder, seeding it from the first earlier folder that holds one.
 */
#include "app/HostListLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "hosts/HostFile.h"

namespace dvr {

std::filesystem::path prepareHostListFile(const QString& dataFolder, const QStringList& earlierFolders) {
    const QString fileName = QString::fromStdString(std::string(kDefaultHostFileName));
    QDir().mkpath(dataFolder);
    const QString target = QDir(dataFolder).filePath(fileName);
    if (!QFileInfo::exists(target)) {
        for (const QString& folder : earlierFolders) {
            const QString earlier = QDir(folder).filePath(fileName);
            // A failed copy tries the next folder; when none succeeds the path is still returned,
            // naming a file that does not exist.
            if (QFileInfo(earlier).isFile() && QFile::copy(earlier, target)) break;
        }
    }
    return std::filesystem::path(target.toStdU16String());
}

}  // namespace dvr
