#pragma once
// What the user chose in the new-task dialog last time (host, port, channel, output folder),
// kept in the settings so the next run offers it again.

#include <QSettings>
#include <QString>

namespace dvr {

struct NewTaskChoices {
    QString host;
    QString port;
    int channel = 0;  // item index of the channel list: 0 is "全", n is channel n
    QString outputFolder;

    static NewTaskChoices load(const QSettings& settings);
    void save(QSettings& settings) const;

    /// Where the folder picker opens: the last chosen folder while it exists, else `home`
    /// (the user's home folder unless given), else `fallbackRoot`.
    static QString pickerStart(const QString& lastFolder, const QString& fallbackRoot, const QString& home = {});
};

}  // namespace dvr
