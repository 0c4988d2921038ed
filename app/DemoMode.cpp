#include "app/DemoMode.h"

#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "hosts/HostFile.h"

namespace dvr {

DemoMode::DemoMode(const std::filesystem::path& folder) : folder_(folder) {
    simulator_ = std::make_unique<sim::DvrSimulator>(sim::demoSimConfig(sim::localNow()));
    try {
        simulator_->start(kHost, kPreferredPort);
    } catch (const std::exception&) {
        // Most likely another dvrsim or demo is running; any free port will do.
        simulator_ = std::make_unique<sim::DvrSimulator>(sim::demoSimConfig(sim::localNow()));
        simulator_->start(kHost, 0);
    }
    std::filesystem::create_directories(folder_);
    // The demo folder is ours: its host list is rewritten on every start. On another port the
    // entry carries it, and choosing the entry fills the dialog's port field.
    const std::string entry = port() == kPreferredPort ? std::string(kHost) : std::string(kHost) + ":" + std::to_string(port());
    saveHostAddresses(folder_ / kDefaultHostFileName, {entry});
    std::filesystem::current_path(folder_);
}

DemoMode::~DemoMode() { stop(); }

std::uint16_t DemoMode::port() const { return simulator_->port(); }

std::string DemoMode::titleSuffix() const {
    return " - 演示模式 " + std::string(kHost) + ":" + std::to_string(port());
}

std::optional<std::string> DemoMode::portNotice() const {
    if (port() == kPreferredPort) return std::nullopt;
    const std::string port = std::to_string(this->port());
    return "端口 " + std::to_string(kPreferredPort) + " 已被占用，演示用的模拟录像机改在端口 " + port + " 上。";
}

void DemoMode::stop() {
    if (simulator_) simulator_->stop();
}

}  // namespace dvr
