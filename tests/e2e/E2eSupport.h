#pragma once
// Recordings and simulator configs shared by the end-to-end tests.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "sdk/LibrarySdk.h"

namespace dvr::test {

/// The stand-in SDK library, loaded once for the whole test program.
inline LibrarySdk& standInSdk() {
    static LibrarySdk sdk([] {
        SdkLibrarySettings settings;
        settings.libraryPath = STAND_IN_LIBRARY_PATH;
        return settings;
    }());
    static const bool initialised = (sdk.initialise(0, 0), true);
    (void)initialised;
    return sdk;
}

/// Writes `bytes` of seeded random content; the same name and size always give the same bytes.
inline std::string writeRecording(const std::string& folder, const std::string& name, std::size_t bytes) {
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(name)));
    std::string content(bytes, '\0');
    for (char& byte : content) byte = static_cast<char>(random());
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

/// A recording on channel 1 starting at 10:00 + `slot` hours on 2024-05-01.
inline nlohmann::json recordingAt(int slot, int channel = 1) {
    const std::string hour = std::to_string(10 + slot);
    return {{"channel", channel},
            {"start", "2024-05-01 " + hour + ":00:00"},
            {"end", "2024-05-01 " + hour + ":30:00"}};
}

inline std::string writeConfig(const std::string& folder, const std::string& name, const nlohmann::json& config) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << config.dump();
    return path;
}

inline constexpr const char* kFrom = "2024-05-01 00:00:00";
inline constexpr const char* kTo = "2024-05-02 00:00:00";

}  // namespace dvr::test
