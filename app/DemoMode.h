#pragma once
// dvrfetch --demo: a simulated DVR inside the program on loopback, serving the generated demo
// set, and a demo folder (made the current directory) whose host list holds 127.0.0.1, so a
// new user can walk through query and download without a recorder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "sdk/DvrSdk.h"

namespace dvr {

namespace sim {
class DvrSimulator;
}

class DemoMode {
public:
    static constexpr std::uint16_t kPreferredPort = kDefaultPort;  // the new-task dialog's default port
    static constexpr char kHost[] = "127.0.0.1";

    /// Starts the simulated DVR on 127.0.0.1:9901, or on a free port when that one is taken;
    /// writes `folder`/IPAddress.dat with the single host 127.0.0.1 (127.0.0.1:PORT on another
    /// port) and makes `folder` the current directory. Throws std::exception with a readable text when any step fails.
    explicit DemoMode(const std::filesystem::path& folder);
    ~DemoMode();
    DemoMode(const DemoMode&) = delete;
    DemoMode& operator=(const DemoMode&) = delete;

    std::uint16_t port() const;
    const std::filesystem::path& folder() const { return folder_; }

    /// Appended to the main window's title, so the address is always in sight.
    std::string titleSuffix() const;

    /// When the preferred port was busy: what to tell the user.
    std::optional<std::string> portNotice() const;

    /// Stops the simulated DVR; transfers from it end as cut files.
    void stop();

private:
    std::filesystem::path folder_;
    std::unique_ptr<sim::DvrSimulator> simulator_;
};

}  // namespace dvr
