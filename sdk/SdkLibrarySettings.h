#pragma once
// Where the SDK library lives and what its operations are called. Defaults point at the
// stand-in library that is built beside our programs (or installed in their private library
// folder).

#include <filesystem>
#include <string>

#include "sdk/SdkTextEncoding.h"

namespace dvr {

struct SdkLibrarySettings {
    std::string libraryPath;  // empty: the stand-in library of the running program (defaultLibraryPath)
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

/// Where a program in `programFolder` finds the stand-in library: beside it (a build folder, a
/// Windows folder) or else in `installedFolder` taken from the program's folder (an installed
/// program: "../lib/x86_64-linux-gnu/dvrfetch"; empty: no such place). When neither holds the
/// library, the place beside the program, so that a failed load names where it was expected.
std::filesystem::path standInLibraryFor(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& installedFolder);

/// The private library folder of an installed program, relative to its folder; empty on
/// platforms where the library is installed beside the programs.
std::filesystem::path installedStandInLibraryFolder();

/// The stand-in library's path for the running executable (standInLibraryFor), in UTF-8.
std::string defaultLibraryPath();

}  // namespace dvr
