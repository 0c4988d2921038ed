#pragma once
// Where the SDK library lives and what its operations are called. Defaults point at the
// stand-in library that is built and installed beside our programs.

#include <string>

#include "sdk/SdkTextEncoding.h"

namespace dvr {

struct SdkLibrarySettings {
    std::string libraryPath;  // empty: the stand-in library beside the running program
    std::string initialiseSymbol = "dvr_initialise";
    std::string loginSymbol = "CLIENT_LoginEx";
    std::string logoutSymbol = "CLIENT_Logout";
    std::string channelNamesSymbol = "dvr_query_channel_names";
    std::string recordFilesSymbol = "dvr_query_record_files";
    std::string downloadSymbol = "dvr_download_record_file";
    std::string stopDownloadSymbol = "dvr_stop_download";
    SdkTextEncoding encoding = defaultSdkTextEncoding();
};

/// File name of the stand-in library on this platform ("libdvrsdk_sim.so", "dvrsdk_sim.dll").
std::string standInLibraryFileName();

/// The stand-in library's path beside the running executable, in UTF-8.
std::string defaultLibraryPath();

}  // namespace dvr
