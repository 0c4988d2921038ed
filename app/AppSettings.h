#pragma once
// The desktop program's settings (an INI file in the user's config folder): which SDK library
// to load, the login account and how hard downloads are tried. The password may also come from
// DVRFETCH_PASSWORD; it is never logged or shown.

#include <QSettings>

#include <memory>

#include "engine/LoginAccount.h"
#include "engine/TransferPolicy.h"
#include "sdk/SdkLibrarySettings.h"

namespace dvr {

struct AppSettings {
    SdkLibrarySettings sdk;
    LoginAccount account;
    TransferPolicy transfer;

    /// Reads the settings, writing the defaults back for keys that are missing so the user
    /// finds every key in the file. The password is never written back.
    static AppSettings load(QSettings& settings);
};

/// The settings file of the desktop program.
std::unique_ptr<QSettings> openAppSettings();

}  // namespace dvr
