#pragma once
// Shared pieces of the simulator's end-to-end tests: a simulated DVR on a free loopback port,
// the stand-in library loaded through LibrarySdk, a scratch folder, and a progress log that the
// library's callback fills.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "sdk/LibrarySdk.h"

namespace dvr::sim::test {

inline LibrarySdk& standInSdk() {
    static LibrarySdk sdk([] {
        SdkLibrarySettings settings;
        settings.libraryPath = STAND_IN_LIBRARY_PATH;
        return settings;
    }());
    return sdk;
}

inline std::filesystem::path scratchFolder(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised test names hold slashes
    const auto folder = std::filesystem::temp_directory_path() /
                        ("dvrfetch-sim-test-" + std::to_string(std::random_device{}()) + "-" + name);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Polls `done` every few milliseconds until it holds or `timeout` passes; false on timeout.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

#if defined(__linux__)
/// How many of our descriptors are open on `path` (after symlinks): tells whether the stand-in
/// library has closed a download's file.
inline int descriptorsOpenOn(const std::filesystem::path& path) {
    const auto target = std::filesystem::canonical(path);
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;  // the iterator's own descriptor is gone by now
        if (std::filesystem::read_symlink(entry.path(), unreadable) == target) ++count;
    }
    return count;
}

/// How many pipe ends we have open: the library's spliced data path holds two per download.
inline int openPipeEnds() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string().rfind("pipe:", 0) == 0) ++count;
    }
    return count;
}
#endif

/// What the progress callback saw for one download. The user value points at it.
struct ProgressLog {
    struct Report {
        SdkHandle handle;
        std::int32_t totalKb;
        std::int32_t receivedKb;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> reports;
    int ended = 0;
    /// Runs inside the callback before the report is logged, without the log's lock.
    std::function<void(const Report&)> onReport;

    SdkUserValue userValue() { return reinterpret_cast<SdkUserValue>(this); }

    static void DVRSDK_CALL callback(SdkHandle handle, std::int32_t totalKb, std::int32_t receivedKb,
                                     SdkUserValue userValue) {
        auto* log = reinterpret_cast<ProgressLog*>(userValue);
        const Report report{handle, totalKb, receivedKb};
        if (log->onReport) log->onReport(report);
        // Notified under the lock: a waiter may destroy the log as soon as it sees the report.
        std::lock_guard lock(log->mutex);
        log->reports.push_back(report);
        if (receivedKb == kFileEnded) ++log->ended;
        log->changed.notify_all();
    }

    bool waitForEnd(std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return ended > 0; });
    }
    bool waitForReports(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return reports.size() >= count; });
    }
    /// Until a report of `kb` received KB comes.
    bool waitForKb(std::int32_t kb, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            return std::any_of(reports.begin(), reports.end(), [&](const Report& r) { return r.receivedKb == kb; });
        });
    }
    std::vector<Report> snapshot() {
        std::lock_guard lock(mutex);
        return reports;
    }
};

/// A simulated DVR built from a JSON config, started on 127.0.0.1 with a free port.
class SimFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (simulator_) simulator_->stop();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    const std::filesystem::path& folder() {
        if (folder_.empty()) folder_ = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return folder_;
    }

    void startSimulator(const nlohmann::json& config) {
        simulator_ = std::make_unique<DvrSimulator>(parseSimConfig(config, folder()));
        simulator_->start("127.0.0.1", 0);
    }

    std::uint16_t port() const { return simulator_->port(); }
    LibrarySdk& sdk() { return standInSdk(); }

    SdkHandle login(const std::string& user = "admin", const std::string& password = "qorvu",
                    DeviceInfo* info = nullptr) {
        DeviceInfo scratch;
        std::int32_t error = 0;
        return sdk().CLIENT_LoginEx("127.0.0.1", port(), user.c_str(), password.c_str(), 1, nullptr,
                                    info ? info : &scratch, &error);
    }

    /// The records of one channel over a wide range (buffer for `capacity` records).
    std::vector<RecordFileInfo> query(SdkHandle login, int channel, std::int32_t* result = nullptr,
                                      std::size_t capacity = 1000) {
        std::vector<RecordFileInfo> records(capacity);
        const SdkTime from{2000, 1, 1, 0, 0, 0};
        const SdkTime to{2030, 1, 1, 0, 0, 0};
        std::int32_t count = -7;
        const std::int32_t ok =
            sdk().queryRecordFiles(login, channel, 0, &from, &to, nullptr, records.data(),
                                   static_cast<std::int32_t>(capacity * sizeof(RecordFileInfo)), &count, 1000, 0);
        if (result) *result = ok;
        records.resize(ok ? static_cast<std::size_t>(count) : 0);
        return records;
    }

    std::unique_ptr<DvrSimulator> simulator_;
    std::filesystem::path folder_;
};

}  // namespace dvr::sim::test
