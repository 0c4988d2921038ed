/*
 * Keeps the new-task dialog's last choices under fixed settings keys and chooses the folder
 * picker's starting point.
 */
#include "app/NewTaskChoices.h"

#include <QDir>
#include <QFileInfo>

namespace dvr {

namespace {
constexpr const char* kHostKey = "newTask/host";
constexpr const char* kPortKey = "newTask/port";
constexpr const char* kChannelKey = "newTask/channel";
constexpr const char* kOutputFolderKey = "newTask/outputFolder";
}  // namespace

NewTaskChoices NewTaskChoices::load(const QSettings& settings) {
    NewTaskChoices choices;
    choices.host = settings.value(kHostKey).toString();
    choices.port = settings.value(kPortKey).toString();
    // A missing channel reads as 0, and missing strings read as empty.
    choices.channel = settings.value(kChannelKey, 0).toInt();
    choices.outputFolder = settings.value(kOutputFolderKey).toString();
    return choices;
}

void NewTaskChoices::save(QSettings& settings) const {
    settings.setValue(kHostKey, host);
    settings.setValue(kPortKey, port);
    settings.setValue(kChannelKey, channel);
    settings.setValue(kOutputFolderKey, outputFolder);
}

QString NewTaskChoices::pickerStart(const QString& lastFolder, const QString& fallbackRoot, const QString& home) {
    // The last folder is used only if it still is a directory. Otherwise the given home is tried,
    // or the user's home when none is given, and fallbackRoot comes last. For example, a deleted
    // last folder and an empty home lead to QDir::homePath().
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) return lastFolder;
    if (const QString start = home.isEmpty() ? QDir::homePath() : home; QFileInfo(start).isDir()) return start;
    return fallbackRoot;
}

}  // namespace dvr
