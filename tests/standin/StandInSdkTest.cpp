// End to end: the stand-in SDK library, loaded through LibrarySdk, against a simulated DVR on
// a loopback port.

#include <atomic>
#include <cstring>
#include <thread>

#include "sim/ContentGenerator.h"
#include "tests/sim/SimFixture.h"
#include "text/Cp936.h"

namespace dvr::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A recording with no "file" key, so the simulator serves generated bytes for it: sizeKb KB seeded
// by channel and start, as generated() below rebuilds them.
json recording(int channel, const std::string& start, const std::string& end, int sizeKb) {
    return {{"channel", channel}, {"start", start}, {"end", end}, {"size_kb", sizeKb}};
}

// The bytes the simulator serves for a size_kb recording of this channel and start, from offset 0;
// start must parse, since the parsed time is dereferenced unchecked.
std::string generated(int channel, const std::string& start, std::size_t bytes) {
    std::string content(bytes, '\0');
    generateContent(contentSeed(channel, *parseCivilTime(start)), 0, reinterpret_cast<std::uint8_t*>(content.data()),
                    bytes);
    return content;
}

// Progress reports must never go backwards, come at least every 64 KB, carry the file's total,
// and end with exactly one -1 as the very last call.
void expectWellFormedProgress(const std::vector<ProgressLog::Report>& reports, std::int32_t totalKb) {
    // ASSERT here returns only from this helper, not from the calling test, so the caller's later
    // checks still run after an empty log.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().receivedKb, kFileEnded);
    std::int32_t previous = 0;
    // Stops before the last report, which is the -1 already checked above.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_NE(reports[i].receivedKb, kFileEnded) << "report " << i;
        EXPECT_GE(reports[i].receivedKb, previous) << "report " << i;
        // Counted from 0, so the first report may be at most 64; for example 100 then 164 passes,
        // 100 then 165 fails.
        EXPECT_LE(reports[i].receivedKb - previous, 64) << "report " << i;
        // Only reports before the -1 must carry the total; the end report's total is not looked
        // at.
        EXPECT_EQ(reports[i].totalKb, totalKb);
        previous = reports[i].receivedKb;
    }
}

TEST_F(SimFixture, LoginChecksAccountAndReportsChannelCount) {
    startSimulator({{"channel_count", 9}, {"user", "viewer"}, {"password", "s3cret"}});
    DeviceInfo info;
    const SdkHandle handle = login("viewer", "s3cret", &info);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(info.channelCount, 9);
    // A wrong password and then a wrong user name must both refuse the login with handle 0.
    EXPECT_EQ(login("viewer", "wrong"), 0);
    EXPECT_EQ(login("admin", "s3cret"), 0);
    // A handle logs out once; the second logout of the same handle returns 0.
    EXPECT_EQ(sdk().CLIENT_Logout(handle), 1);
    EXPECT_EQ(sdk().CLIENT_Logout(handle), 0);
}

TEST_F(SimFixture, LoginFailuresRefuseThatManyLoginsFirst) {
    // The first two logins fail even with the right account; only the third gets a handle.
    startSimulator({{"login_failures", 2}});
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(login(), 0);
    const SdkHandle third = login();
    EXPECT_NE(third, 0);
    sdk().CLIENT_Logout(third);
}

// No simulator here: port 0 lets the system pick a free port, and closing the acceptor leaves
// nothing listening on it.
TEST(StandInSdk, LoginWithNothingListeningFails) {
    // A port that was just free: bind it, note it, let it go.
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = probe.local_endpoint().port();
    probe.close();
    DeviceInfo info;
    std::int32_t error = 0;
    EXPECT_EQ(standInSdk().CLIENT_LoginEx("127.0.0.1", port, "admin", "qorvu", 1, nullptr, &info, &error), 0);
    // A host that is not a numeric address must fail the same way, with handle 0.
    EXPECT_EQ(standInSdk().CLIENT_LoginEx("not an address", port, "admin", "qorvu", 1, nullptr, &info, &error), 0);
}

// The DVR sends code page 936; the library hands names on in the encoding it speaks: code page
// 936 on Windows, as the maker's does, UTF-8 on Linux.
TEST_F(SimFixture, ChannelNamesFillTheirSlotsInTheLibrarysEncoding) {
    // Exactly 32 characters, the width of a name slot, so a full name leaves no room for a
    // terminator.
    const std::string exactly32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // Eleven CJK characters take 22 bytes on the wire and 33 in UTF-8: cut at a character.
    startSimulator({{"channel_names",
                     {"Door", "Cam 1/Door", exactly32, exactly32 + "-too-long", "前门", "一二三四五六七八九十百"}}});
    const SdkHandle handle = login();
    ASSERT_NE(handle, 0);
    ChannelNameBuffer names;
    for (auto& slot : names.slot) std::memset(slot, 'x', sizeof slot);  // stale bytes from an earlier query must go
    std::int32_t count = 16;
    EXPECT_NE(sdk().queryChannelNames(handle, &names, sizeof names, &count, 5000), 0);

    EXPECT_STREQ(names.slot[0], "Door");
    EXPECT_STREQ(names.slot[1], "Cam 1/Door");
    EXPECT_EQ(std::string(names.slot[2], 32), exactly32);  // full slot: no terminator
    EXPECT_EQ(std::string(names.slot[3], 32), exactly32);  // cut to its slot
#if defined(_WIN32)
    // On Windows the expected bytes are the code page 936 form of the name.
    EXPECT_EQ(std::string(names.slot[4]), utf8ToCp936("前门"));
#else
    EXPECT_EQ(std::string(names.slot[4]), "前门");
#endif
#if !defined(_WIN32)
    // Checked only off Windows: in UTF-8 ten characters take 30 bytes and the eleventh would reach
    // 33, past the 32-byte slot, so the name stops after ten whole characters. In code page 936
    // all 22 bytes would fit.
    EXPECT_EQ(std::string(names.slot[5]), "一二三四五六七八九十");
#endif
    // Slots 6 to 15 hold no name and must come back all zero, overwriting the 'x' fill.
    for (int k = 6; k < 16; ++k) EXPECT_EQ(std::string(names.slot[k], 32), std::string(32, '\0')) << k;
    sdk().CLIENT_Logout(handle);
}

TEST_F(SimFixture, ChannelNamesFailWhenConfigured) {
    // The query must fail even though a name is configured, because channel_names_fail is set.
    startSimulator({{"channel_names", {"Door"}}, {"channel_names_fail", true}});
    const SdkHandle handle = login();
    ChannelNameBuffer names;
    std::int32_t count = 16;
    EXPECT_EQ(sdk().queryChannelNames(handle, &names, sizeof names, &count, 5000), 0);
    sdk().CLIENT_Logout(handle);
}

// The range is 09:00 to 12:00. The 08:00-09:00 recording only touches its start and still counts,
// the channel 2 recording and the two outside the range do not. The three kept come back sorted by
// start (10, 20, 30 KB), not in config order.
TEST_F(SimFixture, RecordQueryReturnsOverlappingRecordingsOfTheChannelByStart) {
    startSimulator({{"recordings",
                     {recording(1, "2008-06-02 11:00:00", "2008-06-02 12:00:00", 30),
                      recording(1, "2008-06-02 08:00:00", "2008-06-02 09:00:00", 10),   // ends at the range start
                      recording(2, "2008-06-02 09:30:00", "2008-06-02 09:40:00", 99),   // other channel
                      recording(1, "2008-06-02 09:05:00", "2008-06-02 10:05:00", 20),
                      recording(1, "2008-06-02 07:00:00", "2008-06-02 07:59:59", 5),    // before
                      recording(1, "2008-06-02 12:00:01", "2008-06-02 13:00:00", 40)}}});  // after
    const SdkHandle handle = login();
    std::vector<RecordFileInfo> records(10);
    const SdkTime from{2008, 6, 2, 9, 0, 0};
    const SdkTime to{2008, 6, 2, 12, 0, 0};
    std::int32_t count = 0;
    // SDK channel 0 finds the config's channel 1 recordings; 3 of the 10 slots are filled.
    ASSERT_NE(sdk().queryRecordFiles(handle, 0, 0, &from, &to, nullptr, records.data(), 196 * 10, &count, 1000, 0), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(records[0].size, 10);
    EXPECT_EQ(records[1].size, 20);
    EXPECT_EQ(records[2].size, 30);
    // Checks that the 20 KB record carries its configured start and end, field by field.
    const SdkTime& start = records[1].start;
    const SdkTime& end = records[1].end;
    EXPECT_EQ(std::vector<int>({start.year, start.month, start.day, start.hour, start.minute, start.second}),
              std::vector<int>({2008, 6, 2, 9, 5, 0}));
    EXPECT_EQ(std::vector<int>({end.year, end.month, end.day, end.hour, end.minute, end.second}),
              std::vector<int>({2008, 6, 2, 10, 5, 0}));
    sdk().CLIENT_Logout(handle);
}

TEST_F(SimFixture, RecordQueryIsCappedByTheBufferAndAtAThousand) {
    json recordings = json::array();
    for (int i = 0; i < 1005; ++i) {
        // One recording a minute from midnight on config channel 3, each 30 s long, with
        // zero-padded fields: for example i = 61 gives 01:01:00 to 01:01:30.
        const std::string minute = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
        const std::string hour = (i / 60 < 10 ? "0" : "") + std::to_string(i / 60);
        recordings.push_back(recording(3, "2010-01-01 " + hour + ":" + minute + ":00",
                                       "2010-01-01 " + hour + ":" + minute + ":30", 1));
    }
    startSimulator({{"recordings", recordings}});
    const SdkHandle handle = login();
    // There is room for 1100 records, yet only 1000 of the 1005 come back.
    EXPECT_EQ(query(handle, 2, nullptr, 1100).size(), 1000u);
    // A buffer of 10 records caps the answer at 10; the tenth one starting at minute 9 shows the
    // earliest recordings are the ones kept.
    const auto few = query(handle, 2, nullptr, 10);
    ASSERT_EQ(few.size(), 10u);
    EXPECT_EQ(few[9].start.minute, 9);
    sdk().CLIENT_Logout(handle);
}

TEST_F(SimFixture, RecordQueryFailsForConfiguredAndMissingChannels) {
    // Config channel 5 is set to fail; channels past 8 do not exist on this device.
    startSimulator({{"channel_count", 8},
                    {"fail_query_channels", {5}},
                    {"recordings", {recording(4, "2008-06-02 09:05:00", "2008-06-02 10:05:00", 1),
                                    recording(5, "2008-06-02 09:05:00", "2008-06-02 10:05:00", 1)}}});
    const SdkHandle handle = login();
    std::int32_t ok = 0;
    // SDK channel 3 is config channel 4, which holds one recording.
    EXPECT_EQ(query(handle, 3, &ok).size(), 1u);
    EXPECT_NE(ok, 0);
    // SDK 4 is the failing config channel 5, and 8 and 15 are config channels 9 and 16, beyond the
    // channel count of 8.
    for (const int channel : {4, 8, 15}) {
        query(handle, channel, &ok);
        EXPECT_EQ(ok, 0) << "channel " << channel;
    }
    sdk().CLIENT_Logout(handle);
}

// One download source. name becomes the test's suffix. fromFile serves `bytes` random bytes from a
// file in the scratch folder; otherwise the simulator generates bytes / 1024 KB.
struct DownloadCase {
    const char* name;
    bool fromFile;
    std::size_t bytes;
};

class DownloadTest : public SimFixture, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, FileArrivesWholeWithOrderedProgressAndOneEnd) {
    const DownloadCase& c = GetParam();
    const std::string start = "2008-06-02 09:05:00";
    std::string expected;
    json entry = {{"channel", 1}, {"start", start}, {"end", "2008-06-02 10:05:00"}};
    if (c.fromFile) {
        std::mt19937 random(7);
        expected.resize(c.bytes);
        for (char& byte : expected) byte = static_cast<char>(random());
        std::ofstream(folder() / "clip.mpg", std::ios::binary) << expected;
        entry["file"] = "clip.mpg";
    } else {
        expected = generated(1, start, c.bytes);
        // The generated case keeps bytes a whole number of KB, so this division loses nothing.
        entry["size_kb"] = c.bytes / 1024;
    }
    startSimulator({{"recordings", {entry}}});
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ASSERT_EQ(records.size(), 1u);
    // Rounds up: 300 * 1024 + 123 bytes gives 301 KB, and the empty file gives 0.
    const std::int32_t totalKb = static_cast<std::int32_t>((c.bytes + 1023) / 1024);
    EXPECT_EQ(records[0].size, totalKb);

    ProgressLog log;
    const auto target = folder() / "out.mpg";
    // Old content in the target: the final comparison then shows the download truncates the file
    // rather than writing over its start.
    std::ofstream(target) << "stale content that must be truncated";
    const SdkHandle download =
        sdk().downloadRecordFile(handle, &records[0], target.string().c_str(), &ProgressLog::callback, log.userValue());
    ASSERT_NE(download, 0);
    ASSERT_TRUE(log.waitForEnd());
    const auto reports = log.snapshot();
    expectWellFormedProgress(reports, totalKb);
    ASSERT_GE(reports.size(), 2u);
    // The last report before the -1 carries the whole size: 301 for the partial case, 0 for the
    // empty file.
    EXPECT_EQ(reports[reports.size() - 2].receivedKb, totalKb);
    // The callback gets the download's handle, not the login handle.
    EXPECT_EQ(reports.front().handle, download);
    EXPECT_EQ(sdk().stopDownload(download), 1);  // what the engine does inside its -1 callback
    sdk().CLIENT_Logout(handle);
    EXPECT_TRUE(readFile(target) == expected);
}

// Each instance is named after its DownloadCase name.
INSTANTIATE_TEST_SUITE_P(Sources, DownloadTest,
                         ::testing::Values(DownloadCase{"FileWithPartialLastKb", true, 300 * 1024 + 123},
                                           DownloadCase{"Generated", false, 200 * 1024},
                                           DownloadCase{"EmptyFile", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFixture, RefusedDownloadAndUnwritableSavePathReturnZero) {
    // The second recording starts later, so it is records[1] in start order, and it is the one
    // that refuses downloads.
    startSimulator({{"recordings", {recording(1, "2008-06-02 09:05:00", "2008-06-02 10:05:00", 10),
                                    {{"channel", 1}, {"start", "2008-06-02 11:00:00"}, {"end", "2008-06-02 12:00:00"},
                                     {"size_kb", 10}, {"refuse_download", true}}}}});
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ASSERT_EQ(records.size(), 2u);
    ProgressLog log;
    const auto refused = folder() / "refused.mpg";
    EXPECT_EQ(sdk().downloadRecordFile(handle, &records[1], refused.string().c_str(), &ProgressLog::callback,
                                       log.userValue()),
              0);
    const auto unwritable = folder() / "no-such-folder" / "x.mpg";
    EXPECT_EQ(sdk().downloadRecordFile(handle, &records[0], unwritable.string().c_str(), &ProgressLog::callback,
                                       log.userValue()),
              0);
    // A copy of a good record with the library's own fields zeroed must be rejected.
    RecordFileInfo foreign = records[0];
    std::memset(foreign.libraryFields, 0, sizeof foreign.libraryFields);
    EXPECT_EQ(sdk().downloadRecordFile(handle, &foreign, refused.string().c_str(), &ProgressLog::callback,
                                       log.userValue()),
              0);
    sdk().CLIENT_Logout(handle);
    // After logout, even the good record cannot be downloaded with the old handle.
    EXPECT_EQ(sdk().downloadRecordFile(handle, &records[0], refused.string().c_str(), &ProgressLog::callback,
                                       log.userValue()),
              0);
    // None of the four rejected calls produced a progress report.
    EXPECT_TRUE(log.snapshot().empty());
}

TEST_F(SimFixture, DropAfterKbEndsEarlyWithOneEnd) {
    startSimulator({{"recordings", {{{"channel", 1}, {"start", "2008-06-02 09:05:00"}, {"end", "2008-06-02 10:05:00"},
                                     {"size_kb", 1000}, {"drop_after_kb", 100}}}}});
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ProgressLog log;
    const auto target = folder() / "cut.mpg";
    const SdkHandle download =
        sdk().downloadRecordFile(handle, &records.at(0), target.string().c_str(), &ProgressLog::callback, log.userValue());
    ASSERT_NE(download, 0);
    ASSERT_TRUE(log.waitForEnd());
    const auto reports = log.snapshot();
    // Even though it is cut short, the reports keep the full 1000 KB total and still end with one
    // -1.
    expectWellFormedProgress(reports, 1000);
    EXPECT_EQ(reports[reports.size() - 2].receivedKb, 100);
    sdk().stopDownload(download);
    sdk().CLIENT_Logout(handle);
    // Exactly the 100 KB that was sent reaches the disk.
    EXPECT_EQ(std::filesystem::file_size(target), 100u * 1024);
}

// A throttled recording long enough that a test can act while it is on the way.
json slowRecording() {
    // 4000 KB at 200 KB/s takes about 20 s, far longer than any of these tests waits.
    return {{"rate_kb_per_s", 200},
            {"recordings", {recording(1, "2008-06-02 09:05:00", "2008-06-02 10:05:00", 4000)}}};
}

TEST_F(SimFixture, StopFromInsideTheCallbackEndsTheTransferWithoutEnd) {
    startSimulator(slowRecording());
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ProgressLog log;
    std::atomic<SdkHandle> download{0};
    std::atomic<int> stopResult{-1};
    log.onReport = [&](const ProgressLog::Report& report) {
        // The -1 starting value makes only the first report stop the download; later calls would
        // leave stopResult alone.
        if (stopResult == -1) stopResult = sdk().stopDownload(report.handle);
    };
    download = sdk().downloadRecordFile(handle, &records.at(0), (folder() / "a.mpg").string().c_str(),
                                        &ProgressLog::callback, log.userValue());
    ASSERT_NE(download.load(), 0);
    ASSERT_TRUE(log.waitForReports(1));
    std::this_thread::sleep_for(500ms);  // room for any report that should not come
    EXPECT_EQ(stopResult.load(), 1);
    // onReport runs before the report is logged, so the stopping report itself is still recorded;
    // nothing follows it, not even a -1.
    EXPECT_EQ(log.snapshot().size(), 1u);
    EXPECT_EQ(sdk().stopDownload(download), 0);  // already stopped
    sdk().CLIENT_Logout(handle);
}

TEST_F(SimFixture, StopWhileTheCallbackWaitsForTheCallersLockDoesNotDeadlock) {
    startSimulator(slowRecording());
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ProgressLog log;
    // Held by this thread while it starts and stops the download, and taken by the callback, so
    // the callback blocks until the stop has returned.
    std::mutex applicationLock;  // the application holds it in its callback and while stopping
    std::atomic<bool> waiting{false};
    log.onReport = [&](const ProgressLog::Report&) {
        // Set before blocking, so the waiting loop below knows the callback has been entered.
        waiting = true;
        std::lock_guard lock(applicationLock);
    };
    SdkHandle download = 0;
    {
        std::unique_lock lock(applicationLock);
        download = sdk().downloadRecordFile(handle, &records.at(0), (folder() / "b.mpg").string().c_str(),
                                            &ProgressLog::callback, log.userValue());
        ASSERT_NE(download, 0);
        while (!waiting) std::this_thread::sleep_for(1ms);
        // The lock is still held here; a stop that waited for the running callback would never
        // return.
        EXPECT_EQ(sdk().stopDownload(download), 1);  // returns although the callback is blocked on us
    }
    std::this_thread::sleep_for(500ms);
    const auto reports = log.snapshot();
    // Once the lock is released at the end of the block, the blocked callback finishes and logs
    // its one report.
    EXPECT_EQ(reports.size(), 1u);  // the blocked report finished; nothing after it, no -1
    sdk().CLIENT_Logout(handle);
}

TEST_F(SimFixture, LogoutDuringATransferEndsItAndTheSession) {
    startSimulator(slowRecording());
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ProgressLog log;
    const SdkHandle download = sdk().downloadRecordFile(handle, &records.at(0), (folder() / "c.mpg").string().c_str(),
                                                        &ProgressLog::callback, log.userValue());
    ASSERT_NE(download, 0);
    // Two reports show the transfer is under way before logging out.
    ASSERT_TRUE(log.waitForReports(2));
    EXPECT_EQ(sdk().CLIENT_Logout(handle), 1);
    const std::size_t afterLogout = log.snapshot().size();
    std::this_thread::sleep_for(500ms);
    const auto reports = log.snapshot();
    // A report that was already under way when logout came may still land.
    EXPECT_LE(reports.size(), afterLogout + 1);  // at most the report already under way
    for (const auto& report : reports) EXPECT_NE(report.receivedKb, kFileEnded);
    // The download's handle ends with the session, so stopping it now returns 0.
    EXPECT_EQ(sdk().stopDownload(download), 0);
    // Starts at 1, so a 0 can only come from the failed query on the logged-out handle.
    std::int32_t ok = 1;
    query(handle, 0, &ok);
    EXPECT_EQ(ok, 0);
}

TEST_F(SimFixture, SixteenTransfersAtOnce) {
    json recordings = json::array();
    // Sixteen 512 KB recordings on config channels 1 to 16, all started before any is waited for.
    for (int channel = 1; channel <= 16; ++channel)
        recordings.push_back(recording(channel, "2008-06-02 09:05:00", "2008-06-02 10:05:00", 512));
    startSimulator({{"recordings", recordings}});
    const SdkHandle handle = login();
    // Built at full size and never resized, so each log's address stays fixed while it is passed
    // as a user value; ProgressLog holds a mutex, so it could not be moved anyway.
    std::vector<ProgressLog> logs(16);
    std::vector<SdkHandle> downloads;
    for (int channel = 0; channel < 16; ++channel) {
        const auto records = query(handle, channel);
        ASSERT_EQ(records.size(), 1u);
        downloads.push_back(sdk().downloadRecordFile(
            handle, &records[0], (folder() / (std::to_string(channel) + ".mpg")).string().c_str(),
            &ProgressLog::callback, logs[static_cast<std::size_t>(channel)].userValue()));
        ASSERT_NE(downloads.back(), 0);
    }
    for (int channel = 0; channel < 16; ++channel) {
        auto& log = logs[static_cast<std::size_t>(channel)];
        ASSERT_TRUE(log.waitForEnd()) << channel;
        expectWellFormedProgress(log.snapshot(), 512);
        EXPECT_EQ(sdk().stopDownload(downloads[static_cast<std::size_t>(channel)]), 1);
        // SDK channel k was served from config channel k + 1, so that channel seeds the expected
        // bytes.
        EXPECT_TRUE(readFile(folder() / (std::to_string(channel) + ".mpg")) ==
                    generated(channel + 1, "2008-06-02 09:05:00", 512 * 1024))
            << channel;
    }
    sdk().CLIENT_Logout(handle);
}

}  // namespace
}  // namespace dvr::sim::test
