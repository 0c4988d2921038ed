// The stand-in library's way from socket to file when things go wrong: a file that takes no
// more, a stream that stalls, a DVR that never answers. On Linux ctest runs this program twice,
// as it is (the spliced path) and with DVRSDK_SIM_NO_SPLICE=1 (the buffered path), so both ways
// are held to the same promises. main() gives the library a short reply timeout before it is
// loaded, so a hung request costs a test two seconds instead of ten.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__linux__)
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "sim/ContentGenerator.h"
#include "tests/sim/SimFixture.h"

namespace dvr::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kPromptly = 2s;
constexpr const char* kReplyTimeoutVariable = "DVRSDK_SIM_REPLY_TIMEOUT_MS";
constexpr const char* kTestReplyTimeoutMs = "2000";

const std::string kStart = "2008-06-02 09:05:00";

json recordingWith(const json& knobs, int sizeKb) {
    json entry = {{"channel", 1}, {"start", kStart}, {"end", "2008-06-02 10:05:00"}, {"size_kb", sizeKb}};
    if (knobs.is_object()) entry.update(knobs);
    return entry;
}

std::string generated(std::size_t bytes) {
    std::string content(bytes, '\0');
    generateContent(contentSeed(1, *parseCivilTime(kStart)), 0, reinterpret_cast<std::uint8_t*>(content.data()), bytes);
    return content;
}

[[maybe_unused]] bool bufferedPathForced() {
    const char* text = std::getenv("DVRSDK_SIM_NO_SPLICE");
    return text && *text && std::strcmp(text, "0") != 0;
}

std::chrono::milliseconds replyTimeout() { return std::chrono::milliseconds(std::atoll(std::getenv(kReplyTimeoutVariable))); }

Clock::duration since(Clock::time_point start) { return Clock::now() - start; }

// A cut, as the engine sees it: progress never backwards, exactly one -1, and it comes last.
void expectOneEndLast(const std::vector<ProgressLog::Report>& reports) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().receivedKb, kFileEnded);
    std::int32_t previous = 0;
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_NE(reports[i].receivedKb, kFileEnded) << "report " << i;
        EXPECT_GE(reports[i].receivedKb, previous) << "report " << i;
        previous = reports[i].receivedKb;
    }
}

[[maybe_unused]] std::int32_t mostKbReported(const std::vector<ProgressLog::Report>& reports) {
    std::int32_t most = 0;
    for (const auto& report : reports) most = std::max(most, report.receivedKb);
    return most;
}

class DataPathFixture : public SimFixture {
protected:
    // One recording on channel 1; returns its record with a session logged in.
    RecordFileInfo serve(const json& config) {
        startSimulator(config);
        handle_ = login();
        EXPECT_NE(handle_, 0);
        const auto records = query(handle_, 0);
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? RecordFileInfo{} : records[0];
    }
    SdkHandle download(const RecordFileInfo& record, const std::filesystem::path& target, ProgressLog& log) {
        return sdk().downloadRecordFile(handle_, &record, target.string().c_str(), &ProgressLog::callback,
                                        log.userValue());
    }
    void TearDown() override {
        if (handle_) sdk().CLIENT_Logout(handle_);
        SimFixture::TearDown();
    }
    SdkHandle handle_ = 0;
};

TEST_F(DataPathFixture, WholeFileArrives) {
    std::string expected(700 * 1024 + 321, '\0');
    std::mt19937 random(11);
    for (char& byte : expected) byte = static_cast<char>(random());
    std::ofstream(folder() / "clip.mpg", std::ios::binary) << expected;
    const RecordFileInfo record =
        serve({{"recordings", {{{"channel", 1}, {"start", kStart}, {"end", "2008-06-02 10:05:00"}, {"file", "clip.mpg"}}}}});
    ProgressLog log;
    const SdkHandle transfer = download(record, folder() / "out.mpg", log);
    ASSERT_NE(transfer, 0);
    ASSERT_TRUE(log.waitForEnd());
    const auto reports = log.snapshot();
    expectOneEndLast(reports);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[reports.size() - 2].receivedKb, 701);
    sdk().stopDownload(transfer);
    EXPECT_TRUE(readFile(folder() / "out.mpg") == expected);
}

TEST_F(DataPathFixture, StopDownloadEndsAStallPromptly) {
    const RecordFileInfo record = serve({{"recordings", {recordingWith({{"stall_after_kb", 100}}, 1000)}}});
    ProgressLog log;
    const auto target = folder() / "stalled.mpg";
    const SdkHandle transfer = download(record, target, log);
    ASSERT_NE(transfer, 0);
    ASSERT_TRUE(log.waitForKb(100));
    std::this_thread::sleep_for(200ms);
    const std::size_t reported = log.snapshot().size();
    EXPECT_EQ(simulator_->openConnections(), 2u);

    const auto stopped = Clock::now();
    EXPECT_EQ(sdk().stopDownload(transfer), 1);
    // The simulator sees the shutdown; the woken transfer thread closes the file.
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 1; }));
#if defined(__linux__)
    EXPECT_TRUE(waitUntil([&] { return descriptorsOpenOn(target) == 0; }));
#endif
    EXPECT_LT(since(stopped), kPromptly);
    EXPECT_EQ(log.snapshot().size(), reported);
    EXPECT_TRUE(readFile(target) == generated(100 * 1024));
}

TEST_F(DataPathFixture, HangRequestFailsTheDownloadAfterTheReplyTimeout) {
    const RecordFileInfo record = serve({{"recordings", {recordingWith({{"hang_request", true}}, 100)}}});
    ProgressLog log;
    const auto started = Clock::now();
    EXPECT_EQ(download(record, folder() / "hung.mpg", log), 0);
    const auto waited = since(started);
    EXPECT_GE(waited, replyTimeout() - 20ms);  // the timer's own slack
    EXPECT_LT(waited, replyTimeout() + kPromptly);
    // The library gave up and closed the connection; the simulator sees it go.
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 1; }, kPromptly));
    EXPECT_TRUE(log.snapshot().empty());
    EXPECT_FALSE(std::filesystem::exists(folder() / "hung.mpg"));
}

#if defined(__linux__)
TEST_F(DataPathFixture, TheChosenPathIsTaken) {
    const RecordFileInfo record = serve({{"recordings", {recordingWith({{"stall_after_kb", 100}}, 1000)}}});
    const int before = openPipeEnds();
    ProgressLog log;
    const SdkHandle transfer = download(record, folder() / "stalled.mpg", log);
    ASSERT_NE(transfer, 0);
    ASSERT_TRUE(log.waitForKb(100));
    EXPECT_EQ(openPipeEnds() - before, bufferedPathForced() ? 0 : 2);  // the spliced path's pipe
    sdk().stopDownload(transfer);
    EXPECT_TRUE(waitUntil([&] { return openPipeEnds() == before; }, kPromptly));
}

// Every write fails with ENOSPC, as on a full disk: /dev/full behind a symlink. Splice into it
// is refused as unsupported, so the spliced path comes to its plain write and fails there.
TEST_F(DataPathFixture, AFileThatTakesNothingEndsTheTransferAsACut) {
    // Throttled to 20 s, so a prompt end can only be the library's doing.
    const RecordFileInfo record = serve({{"rate_kb_per_s", 200}, {"recordings", {recordingWith({}, 4000)}}});
    const auto target = folder() / "full.mpg";
    std::filesystem::create_symlink("/dev/full", target);
    ProgressLog log;
    const auto started = Clock::now();
    const SdkHandle transfer = download(record, target, log);
    ASSERT_NE(transfer, 0);  // opening works; the writes fail
    ASSERT_TRUE(log.waitForEnd(std::chrono::duration_cast<std::chrono::seconds>(kPromptly)));
    EXPECT_LT(since(started), kPromptly);
    const auto reports = log.snapshot();
    expectOneEndLast(reports);
    EXPECT_EQ(mostKbReported(reports), 0);  // nothing was written, so nothing is claimed
    EXPECT_EQ(descriptorsOpenOn(target), 0);
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 1; }, kPromptly));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.snapshot().size(), reports.size());  // and nothing after the -1
    EXPECT_EQ(sdk().stopDownload(transfer), 1);
}

// A file size limit makes the file take its first bytes and then refuse the rest (EFBIG), like
// a disk that fills up mid-transfer; unlike /dev/full, the spliced path splices into it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // else the write kills the process
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void lift() {
        if (lifted_) return;
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
        lifted_ = true;
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool lifted_ = false;
};

TEST_F(DataPathFixture, AFileThatFillsUpMidTransferEndsAsACutClaimingOnlyWhatWasWritten) {
    // 500 KB/s comes in 50 KB frames: two fit under the limit, the third only in part.
    const RecordFileInfo record = serve({{"rate_kb_per_s", 500}, {"recordings", {recordingWith({}, 2000)}}});
    const auto target = folder() / "filling.mpg";
    constexpr rlim_t kLimit = 100 * 1024 + 512;
    ProgressLog log;
    {
        FileSizeLimit limit(kLimit);
        const SdkHandle transfer = download(record, target, log);
        ASSERT_NE(transfer, 0);
        const bool ended = log.waitForEnd(std::chrono::duration_cast<std::chrono::seconds>(kPromptly));
        limit.lift();
        ASSERT_TRUE(ended);
        EXPECT_EQ(sdk().stopDownload(transfer), 1);
    }
    const auto reports = log.snapshot();
    expectOneEndLast(reports);
    const auto written = std::filesystem::file_size(target);
    EXPECT_EQ(written, kLimit);
    EXPECT_LE(mostKbReported(reports), static_cast<std::int32_t>(written / 1024));
    EXPECT_EQ(mostKbReported(reports), 100);  // the two whole frames: reported, not lost
    EXPECT_TRUE(readFile(target) == generated(kLimit));
    EXPECT_EQ(descriptorsOpenOn(target), 0);
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 1; }, kPromptly));
}
#endif

}  // namespace
}  // namespace dvr::sim::test

int main(int argc, char** argv) {
    // Before anything loads the library: it reads its environment once, at load.
    if (!std::getenv(dvr::sim::test::kReplyTimeoutVariable)) {
#if defined(_WIN32)
        _putenv_s(dvr::sim::test::kReplyTimeoutVariable, dvr::sim::test::kTestReplyTimeoutMs);
#else
        setenv(dvr::sim::test::kReplyTimeoutVariable, dvr::sim::test::kTestReplyTimeoutMs, 0);
#endif
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
