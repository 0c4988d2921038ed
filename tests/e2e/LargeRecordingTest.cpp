// A recording of more than 4 GB (DVRs that keep one file per channel per day make them) fetched
// by a sync from dvrsim through the stand-in library. In bytes, its size, the offsets of its
// transfer, the night's total and rate × time all pass what 32 bits hold: the 32-bit build
// runs this too. The DVR serves a sparse file, so only the fetched copy and its SHA-256 cost.
// Hashing 4 GB takes a while (seconds natively, minutes under an emulator).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ledger/Ledger.h"
#include "sync/Sha256Sums.h"
#include "sync/SyncRun.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDayBytes = (std::uint64_t{4} << 30) + (std::uint64_t{1} << 20);  // 4 GiB + 1 MiB
constexpr std::int64_t kDayKb = static_cast<std::int64_t>(kDayBytes / 1024);
constexpr std::int64_t k4GbInKb = std::int64_t{4} << 20;
// The SHA-256 of kDayBytes zero bytes (`head -c 4296015872 /dev/zero | sha256sum`).
constexpr const char* kDaySha256 = "829816e339ff597ec3ada4c30fc840d3f2298444169d242952a54bcf3fcd7747";

TEST(LargeRecordingEndToEnd, ASyncFetchesARecordingOver4GbWhole) {
    test::TempFolder folder;
    const std::string dir = folder.path();
    const std::string out = dir + "/out";
    const std::string daySource = dir + "/day.bin";
    std::ofstream(daySource, std::ios::binary).close();
    fs::resize_file(daySource, kDayBytes);  // a hole: nothing is written
    const std::size_t smallBytes = 100 * 1024 + 17;

    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    nlohmann::json day = test::recordingAt(0);
    day["file"] = daySource;
    nlohmann::json small = test::recordingAt(1);
    small["file"] = test::writeRecording(dir, "small.bin", smallBytes);
    config["recordings"] = {day, small};
    test::Dvrsim dvr(dir, "dvrsim", "127.0.0.2", 0, test::writeConfig(dir, "dvrsim.json", config));

    Ledger ledger(out);
    SyncOptions options;
    options.targets = {{"127.0.0.2", dvr.port()}};
    options.channelChoice = 1;
    options.from = {2024, 5, 1, 0, 0, 0};
    options.to = {2024, 5, 2, 0, 0, 0};
    options.outputFolder = out;
    SyncRun run(test::standInSdk(), ledger, options);

    std::int64_t mostKbFetched = 0, kbToFetch = 0, fastest = 0;
    bool rateSeen = false, rateOutOfRange = false, remainingNegative = false;
    const SyncOutcome outcome = run.run([] { return false; }, [&](const std::vector<SyncDvrProgress>& dvrs) {
        ASSERT_EQ(dvrs.size(), 1u);
        const SyncDvrProgress& progress = dvrs[0];
        mostKbFetched = std::max(mostKbFetched, progress.kbFetched);
        kbToFetch = std::max(kbToFetch, progress.kbToFetch);
        if (progress.bytesPerSecond != 0) {
            rateSeen = true;
            fastest = std::max(fastest, progress.bytesPerSecond);
            // No loopback moves a terabyte a second: more (or less than nothing) is a wrapped count.
            rateOutOfRange |= progress.bytesPerSecond < 0 || progress.bytesPerSecond > (std::int64_t{1} << 40);
        }
        remainingNegative |= progress.remainingSeconds && *progress.remainingSeconds < 0;
    });

    // The night: both recordings, over 4 GB together, all of it fetched and counted.
    ASSERT_FALSE(outcome.fileFailed) << dvr.errors();
    ASSERT_EQ(outcome.report.files.size(), 2u);
    std::int64_t reportedKb = 0;
    std::string dayPath;
    for (const SyncFileReport& file : outcome.report.files) {
        EXPECT_EQ(file.state, SyncFileState::Downloaded) << file.path << ' ' << file.reason;
        reportedKb += file.sizeKb;
        if (file.sizeKb == kDayKb) dayPath = file.path;
    }
    ASSERT_FALSE(dayPath.empty()) << "no file of " << kDayKb << " KB in the report";
    const std::int64_t nightKb = kDayKb + static_cast<std::int64_t>((smallBytes + 1023) / 1024);
    EXPECT_EQ(reportedKb, nightKb);
    EXPECT_GT(reportedKb, k4GbInKb);
    EXPECT_EQ(kbToFetch, nightKb);
    EXPECT_EQ(mostKbFetched, nightKb);
    EXPECT_TRUE(rateSeen);
    EXPECT_FALSE(rateOutOfRange) << fastest;
    EXPECT_FALSE(remainingNegative);

    // Judged whole: the file under its name has every byte; no .part is left.
    EXPECT_EQ(fs::file_size(dayPath), kDayBytes);
    EXPECT_FALSE(fs::exists(dayPath + ".part"));

    // The ledger's row keeps the size past 4 GB and the hash of the bytes.
    const std::vector<LedgerEntry> rows = ledger.entries("127.0.0.2", dvr.port());
    const auto dayRow = std::find_if(rows.begin(), rows.end(),
                                     [](const LedgerEntry& row) { return row.recording.sizeKb == kDayKb; });
    ASSERT_NE(dayRow, rows.end());
    EXPECT_EQ(dayRow->outcome, LedgerOutcome::Done);
    EXPECT_EQ(dayRow->bytesOnDisk, static_cast<std::int64_t>(kDayBytes));
    EXPECT_EQ(dayRow->sha256, kDaySha256);
    EXPECT_TRUE(ledger.isComplete(dayRow->recording));

    // SHA256SUMS of the DVR's folder names the file with that hash, as sha256sum -c reads it.
    const auto sums = readSha256Sums(fs::path(dayPath).parent_path());
    const std::string dayName = fs::path(dayPath).filename().string();
    ASSERT_TRUE(sums.count(dayName)) << dayName;
    EXPECT_EQ(sums.at(dayName), kDaySha256);
}

}  // namespace
