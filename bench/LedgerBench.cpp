// The check a nightly sync makes before fetching anything: are these recordings already in
// the output folder, complete? 32 DVRs with 96 recordings each, every one of them already
// done, so the whole run is this check. Also one recorded file, the cost each download adds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace dvr;

constexpr int kDvrs = 32;
constexpr int kRecordingsPerDvr = 96;  // a day in quarter hours

LedgerEntry doneEntry(const RecordingIdentity& recording, const std::string& path, std::int64_t bytes) {
    LedgerEntry entry;
    entry.recording = recording;
    entry.savePath = path;
    entry.outcome = LedgerOutcome::Done;
    entry.bytesOnDisk = bytes;
    return entry;
}

/// An output folder holding every recording of every DVR, each recorded as done.
struct FullOutputFolder {
    FullOutputFolder() {
        Ledger ledger(out.path());
        for (int dvr = 0; dvr < kDvrs; ++dvr) {
            const std::string host = "192.168.1." + std::to_string(10 + dvr);
            for (int i = 0; i < kRecordingsPerDvr; ++i) {
                const RecordingTime start{2024, 3, 1, i / 4, (i % 4) * 15, 0};
                RecordingTime end = start;
                end.minute += 14;
                end.second = 59;
                const RecordingIdentity recording{host, 9901, 1 + i % 16, start, end, 102400};
                const std::string path = out.path() + "/" + host + "-" + std::to_string(i) + ".mpg";
                std::ofstream{path};
                // Sparse: the check reads sizes, not contents.
                std::filesystem::resize_file(path, 100 * 1024 * 1024 + i);
                ledger.record(doneEntry(recording, path, 100 * 1024 * 1024 + i));
                recordings.push_back(recording);
            }
        }
    }
    test::TempFolder out;
    std::vector<RecordingIdentity> recordings;
};

FullOutputFolder& fullOutputFolder() {
    static FullOutputFolder folder;
    return folder;
}

void countComplete(benchmark::State& state, const std::vector<bool>& complete) {
    std::size_t done = 0;
    for (const bool each : complete) {
        done += each ? 1 : 0;
    }
    if (done != complete.size()) {
        state.SkipWithError("a recording that is on disk was not found complete");
    }
}

// One call for all 3,072 recordings, as a sync that knows its whole plan would make.
void BM_AllDvrsInOneBatch(benchmark::State& state) {
    auto& folder = fullOutputFolder();
    const Ledger ledger(folder.out.path());
    for (auto _ : state) {
        const auto complete = ledger.areComplete(folder.recordings);
        countComplete(state, complete);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folder.recordings.size()));
}
BENCHMARK(BM_AllDvrsInOneBatch)->Unit(benchmark::kMillisecond);

// One call per DVR, as a sync that queries each DVR and checks its listing would make.
void BM_OneBatchPerDvr(benchmark::State& state) {
    auto& folder = fullOutputFolder();
    const Ledger ledger(folder.out.path());
    std::vector<std::vector<RecordingIdentity>> perDvr;
    for (std::size_t i = 0; i < folder.recordings.size(); i += kRecordingsPerDvr) {
        perDvr.emplace_back(folder.recordings.begin() + static_cast<std::ptrdiff_t>(i),
                            folder.recordings.begin() + static_cast<std::ptrdiff_t>(i + kRecordingsPerDvr));
    }
    for (auto _ : state) {
        for (const auto& recordings : perDvr) {
            countComplete(state, ledger.areComplete(recordings));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folder.recordings.size()));
}
BENCHMARK(BM_OneBatchPerDvr)->Unit(benchmark::kMillisecond);

// The same check one recording at a time, for comparison.
void BM_OneRecordingAtATime(benchmark::State& state) {
    auto& folder = fullOutputFolder();
    const Ledger ledger(folder.out.path());
    for (auto _ : state) {
        std::vector<bool> complete;
        for (const auto& recording : folder.recordings) {
            complete.push_back(ledger.isComplete(recording));
        }
        countComplete(state, complete);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(folder.recordings.size()));
}
BENCHMARK(BM_OneRecordingAtATime)->Unit(benchmark::kMillisecond);

// One row committed, as at the end of every downloaded file.
void BM_RecordOneFile(benchmark::State& state) {
    test::TempFolder out;
    Ledger ledger(out.path());
    int serial = 0;
    for (auto _ : state) {
        const RecordingTime start{2024, 3, 1, 0, 0, serial++};
        ledger.record(doneEntry({"192.168.1.10", 9901, 1, start, start, 1}, out.path() + "/x.mpg", 1024));
    }
}
BENCHMARK(BM_RecordOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
