// Download throughput of the stand-in SDK library against the simulated DVR over loopback,
// unthrottled, next to a plain copy of the same bytes into a file on the same disk. Run by
// hand; the goal is a ratio of at least 0.8. Files go to /tmp (or $DVRFETCH_BENCH_DIR) and are
// deleted afterwards.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sim/ContentGenerator.h"
#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "sdk/LibrarySdk.h"

namespace {

using namespace dvr;
namespace fs = std::filesystem;

// With the five fixed iterations below, each benchmark moves 5 × 512 MiB = 2.5 GiB, which is the
// divisor setCpuPerGb uses.
constexpr std::uint64_t kRecordingBytes = 512ull * 1024 * 1024;
constexpr std::size_t kCopyBuffer = 128 * 1024;  // what cp reads and writes at a time

fs::path workFolder() {
    const char* chosen = std::getenv("DVRFETCH_BENCH_DIR");
    // The function-local static fixes the folder on the first call, so the environment variable is
    // read only then. The process id keeps concurrent runs apart, and main deletes the whole
    // folder with remove_all.
    static const fs::path folder = fs::path(chosen ? chosen : "/tmp") / ("dvrfetch-download-bench-" + std::to_string(getpid()));
    return folder;
}

fs::path sourceFile() {
    // The recording is generated once per process, on the first call, and both benchmarks share
    // it. Content comes from seed 42 and the byte offset, so every run writes the same bytes. It
    // is written as 512 chunks of 1 MiB, which divide kRecordingBytes exactly.
    static const fs::path path = [] {
        fs::create_directories(workFolder());
        const fs::path file = workFolder() / "recording.mpg";
        std::FILE* out = std::fopen(file.string().c_str(), "wb");
        std::vector<std::uint8_t> chunk(1 << 20);
        for (std::uint64_t offset = 0; offset < kRecordingBytes; offset += chunk.size()) {
            sim::generateContent(42, offset, chunk.data(), chunk.size());
            std::fwrite(chunk.data(), 1, chunk.size(), out);
        }
        std::fclose(out);
        return file;
    }();
    return path;
}

// CPU seconds of the whole process (every thread: server, transfer, copier), so the figures
// can be compared when the machine is busy with other work and wall-clock rates drift.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // tv_usec is in microseconds, hence the division by 1e6.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void setCpuPerGb(benchmark::State& state, double cpuSeconds) {
    // For example, 5 iterations give 2.5 GB; 10 CPU seconds over the loop then reports 4
    // cpu_s_per_GB. The CPU figure spans the whole loop, including the paused file removals.
    const double gigabytes = static_cast<double>(state.iterations() * kRecordingBytes) / (1024.0 * 1024 * 1024);
    state.counters["cpu_s_per_GB"] = cpuSeconds / gigabytes;
}

// Lets the benchmark thread block until the SDK callback reports kFileEnded. The callback finds
// this object through the user value, so the object must outlive the download. The flag is set
// under the mutex so the waiter cannot miss it.
struct Ended {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    static void DVRSDK_CALL callback(SdkHandle, std::int32_t, std::int32_t received, SdkUserValue user) {
        // Other progress reports are ignored; only the end of the file wakes the waiter.
        if (received != kFileEnded) return;
        auto* self = reinterpret_cast<Ended*>(user);
        std::lock_guard lock(self->mutex);
        self->ended = true;
        self->changed.notify_all();
    }
};

void BM_PlainCopy(benchmark::State& state) {
    const fs::path source = sourceFile();
    const fs::path target = workFolder() / "copy.mpg";
    std::vector<char> buffer(kCopyBuffer);
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        std::FILE* in = std::fopen(source.string().c_str(), "rb");
        std::FILE* out = std::fopen(target.string().c_str(), "wb");
        // Without stdio buffering, each fread and fwrite becomes one read or write of up to
        // kCopyBuffer bytes.
        std::setvbuf(in, nullptr, _IONBF, 0);
        std::setvbuf(out, nullptr, _IONBF, 0);
        while (const auto got = std::fread(buffer.data(), 1, buffer.size(), in)) std::fwrite(buffer.data(), 1, got, out);
        std::fclose(out);
        std::fclose(in);
        // The file removal is kept out of the timed part but still counts toward the CPU figure.
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    setCpuPerGb(state, processCpuSeconds() - cpuBefore);
    // Declaring the bytes makes the library report bytes_per_second, which RatioReporter collects
    // for the ratio.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordingBytes));
}

void BM_LoopbackDownload(benchmark::State& state) {
    const fs::path source = sourceFile();
    const fs::path target = workFolder() / "download.mpg";
    // One recording on channel 1 is served from the generated file. Its name is relative to
    // workFolder, which is passed as the second argument.
    sim::DvrSimulator dvr(sim::parseSimConfig(
        {{"recordings", {{{"channel", 1}, {"start", "2008-06-02 09:05:00"}, {"end", "2008-06-02 10:05:00"},
                          {"file", source.filename().string()}}}}},
        workFolder()));
    // Port 0 lets the OS pick a free port; dvr.port() reads it back for the login.
    dvr.start("127.0.0.1", 0);
    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY;
    LibrarySdk sdk(settings);
    DeviceInfo info;
    std::int32_t error = 0;
    const SdkHandle login = sdk.CLIENT_LoginEx("127.0.0.1", dvr.port(), "admin", "qorvu", 1, nullptr, &info, &error);
    std::vector<RecordFileInfo> records(1);
    const SdkTime from{2008, 6, 2, 0, 0, 0};
    const SdkTime to{2008, 6, 3, 0, 0, 0};
    std::int32_t count = 0;
    // The benchmark requires exactly one matching recording. Otherwise it stops before any timing
    // starts, with nothing to download.
    if (!login || !sdk.queryRecordFiles(login, 0, 0, &from, &to, nullptr, records.data(), 196, &count, 1000, 0) ||
        count != 1) {
        state.SkipWithError("cannot log in or query the simulated DVR");
        return;
    }
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        // A fresh Ended per iteration keeps the previous download's end from satisfying this wait.
        Ended ended;
        const SdkHandle download = sdk.downloadRecordFile(login, &records[0], target.string().c_str(), &Ended::callback,
                                                          reinterpret_cast<SdkUserValue>(&ended));
        std::unique_lock lock(ended.mutex);
        // The predicate covers a callback that fires before the wait begins, as well as spurious
        // wakeups.
        ended.changed.wait(lock, [&] { return ended.ended; });
        // The lock is released before stopDownload, so this thread does not hold the mutex the
        // callback takes.
        lock.unlock();
        sdk.stopDownload(download);
        state.PauseTiming();
        // A short file marks the run as errored rather than reporting an inflated rate.
        if (fs::file_size(target) != kRecordingBytes) state.SkipWithError("the download is incomplete");
        fs::remove(target);
        state.ResumeTiming();
    }
    // The CPU figure is taken before logout, so logout is not counted.
    setCpuPerGb(state, processCpuSeconds() - cpuBefore);
    sdk.CLIENT_Logout(login);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordingBytes));
}

// Real time is used because the download work happens on other threads, so this thread's CPU time
// would understate it.
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LoopbackDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

/// Prints as usual and keeps each run's throughput for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Rates are keyed by benchmark_name; a later run with the same name overwrites an earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end()) bytesPerSecond[run.benchmark_name()] = found->second.value;
        }
    }
    std::map<std::string, double> bytesPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fs::remove_all(workFolder());
    double copy = 0;
    double download = 0;
    for (const auto& [name, rate] : reporter.bytesPerSecond) {
        // rfind at position 0 is a prefix test, because reported names carry suffixes such as the
        // iteration count and real-time marker.
        if (name.rfind("BM_PlainCopy", 0) == 0) copy = rate;
        if (name.rfind("BM_LoopbackDownload", 0) == 0) download = rate;
    }
    // The ratio is printed only when both benchmarks reported a rate; for example, 1000 MB/s copy
    // and 850 MB/s download print 0.85.
    if (copy > 0 && download > 0) {
        std::printf("\nplain copy          %8.1f MB/s\nloopback download   %8.1f MB/s\nratio               %8.2f (goal >= 0.80)\n",
                    copy / 1048576, download / 1048576, download / copy);
    }
    benchmark::Shutdown();
    return 0;
}
