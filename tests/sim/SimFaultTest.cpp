// The simulator's fault knobs (refuse_times, stall_after_kb, hang_request, login_delay_ms,
// query_delay_ms), seen through the stand-in library or a raw connection, and the promise that
// stopping the simulator ends every one of its waits at once.

#if !defined(_WIN32)
#include <poll.h>
#endif

#include <atomic>
#include <thread>

#include "sim/ContentGenerator.h"
#include "tests/sim/SimFixture.h"
#include "sim/WireProtocol.h"

namespace dvr::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Generous next to the waits the knobs are set to (a minute), short next to them: a stop or a
// hang-up that is noticed at all is noticed within a few milliseconds.
constexpr auto kPromptly = 2s;

const std::string kStart = "2008-06-02 09:05:00";

json recordingWith(const json& knobs, int sizeKb = 1000, int channel = 1) {
    json entry = {{"channel", channel}, {"start", kStart}, {"end", "2008-06-02 10:05:00"}, {"size_kb", sizeKb}};
    if (knobs.is_object()) entry.update(knobs);
    return entry;
}

std::string generated(std::size_t bytes, int channel = 1) {
    std::string content(bytes, '\0');
    generateContent(contentSeed(channel, *parseCivilTime(kStart)), 0, reinterpret_cast<std::uint8_t*>(content.data()),
                    bytes);
    return content;
}

Clock::duration since(Clock::time_point start) { return Clock::now() - start; }

std::int32_t lastKbBeforeEnd(const std::vector<ProgressLog::Report>& reports) {
    return reports.size() >= 2 ? reports[reports.size() - 2].receivedKb : 0;
}

int endsIn(const std::vector<ProgressLog::Report>& reports) {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                          [](const ProgressLog::Report& r) { return r.receivedKb == kFileEnded; }));
}

class FaultFixture : public SimFixture {
protected:
    SdkHandle startDownload(SdkHandle handle, const RecordFileInfo& record, const std::string& name, ProgressLog& log) {
        return sdk().downloadRecordFile(handle, &record, (folder() / name).string().c_str(), &ProgressLog::callback,
                                        log.userValue());
    }
};

TEST_F(FaultFixture, RefuseTimesRefusesThatManyRequestsThenServes) {
    const json config = {{"recordings", {recordingWith({{"refuse_times", 1}}, 100, 1),
                                         recordingWith({{"refuse_times", 2}}, 100, 2)}}};
    startSimulator(config);
    const SdkHandle handle = login();
    const auto first = query(handle, 0);
    const auto second = query(handle, 1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);

    ProgressLog refused;
    EXPECT_EQ(startDownload(handle, first[0], "refused.mpg", refused), 0);
    ProgressLog log;
    const SdkHandle download = startDownload(handle, first[0], "first.mpg", log);
    ASSERT_NE(download, 0);
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(lastKbBeforeEnd(log.snapshot()), 100);
    EXPECT_TRUE(readFile(folder() / "first.mpg") == generated(100 * 1024, 1));
    EXPECT_EQ(sdk().stopDownload(download), 1);
    EXPECT_TRUE(refused.snapshot().empty());

    // Each recording counts its own refusals.
    EXPECT_EQ(startDownload(handle, second[0], "a.mpg", refused), 0);
    EXPECT_EQ(startDownload(handle, second[0], "b.mpg", refused), 0);
    ProgressLog third;
    const SdkHandle served = startDownload(handle, second[0], "c.mpg", third);
    EXPECT_NE(served, 0);
    ASSERT_TRUE(third.waitForEnd());
    sdk().stopDownload(served);
    sdk().CLIENT_Logout(handle);

    // And each simulator its own: another one from the same config refuses afresh.
    simulator_->stop();
    startSimulator(config);
    const SdkHandle again = login();
    EXPECT_EQ(startDownload(again, query(again, 0).at(0), "refused-again.mpg", refused), 0);
    sdk().CLIENT_Logout(again);
}

TEST_F(FaultFixture, RefuseTimesCountsConcurrentRequestsExactly) {
    startSimulator({{"recordings", {recordingWith({{"refuse_times", 3}}, 64)}}});
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ASSERT_EQ(records.size(), 1u);
    constexpr int kRequests = 8;
    std::vector<ProgressLog> logs(kRequests);
    std::vector<SdkHandle> downloads(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back([&, i] {
            downloads[static_cast<std::size_t>(i)] =
                startDownload(handle, records[0], std::to_string(i) + ".mpg", logs[static_cast<std::size_t>(i)]);
        });
    for (auto& thread : threads) thread.join();
    int refusedCount = 0;
    for (int i = 0; i < kRequests; ++i) {
        const SdkHandle download = downloads[static_cast<std::size_t>(i)];
        if (download == 0) {
            ++refusedCount;
            continue;
        }
        ASSERT_TRUE(logs[static_cast<std::size_t>(i)].waitForEnd()) << i;
        EXPECT_EQ(lastKbBeforeEnd(logs[static_cast<std::size_t>(i)].snapshot()), 64) << i;
        sdk().stopDownload(download);
    }
    EXPECT_EQ(refusedCount, 3);
    sdk().CLIENT_Logout(handle);
}

TEST_F(FaultFixture, StallAfterKbDeliversExactlyThatMuchAndStopDownloadEndsItPromptly) {
    startSimulator({{"recordings", {recordingWith({{"stall_after_kb", 100}})}}});
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ProgressLog log;
    const auto target = folder() / "stalled.mpg";
    const SdkHandle download = startDownload(handle, records.at(0), "stalled.mpg", log);
    ASSERT_NE(download, 0);
    ASSERT_TRUE(log.waitForKb(100));
    std::this_thread::sleep_for(300ms);  // room for anything that should not come

    auto reports = log.snapshot();
    EXPECT_EQ(reports.back().receivedKb, 100);
    for (const auto& report : reports) EXPECT_NE(report.receivedKb, kFileEnded);
    EXPECT_EQ(simulator_->openConnections(), 2u);  // the session and the silent download
    EXPECT_TRUE(readFile(target) == generated(100 * 1024));

    const auto stopped = Clock::now();
    EXPECT_EQ(sdk().stopDownload(download), 1);
    // The simulator sees the download hang up (stopDownload shuts the socket down), and the
    // woken transfer thread closes the file.
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 1; }));
#if defined(__linux__)
    EXPECT_TRUE(waitUntil([&] { return descriptorsOpenOn(target) == 0; }));
#endif
    EXPECT_LT(since(stopped), kPromptly);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.snapshot().size(), reports.size());  // stopped: not even the -1
    EXPECT_EQ(std::filesystem::file_size(target), 100u * 1024);
    sdk().CLIENT_Logout(handle);
}

TEST_F(FaultFixture, StallAtTheEndSendsEverythingButTheEndAndLogoutEndsIt) {
    startSimulator({{"recordings", {recordingWith({{"stall_after_kb", 300}}, 200)}}});
    const SdkHandle handle = login();
    const auto records = query(handle, 0);
    ProgressLog log;
    const SdkHandle download = startDownload(handle, records.at(0), "whole.mpg", log);
    ASSERT_NE(download, 0);
    ASSERT_TRUE(log.waitForKb(200));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(endsIn(log.snapshot()), 0);  // all the data, but no End: the file is not known to be whole
    EXPECT_EQ(simulator_->openConnections(), 2u);
    EXPECT_EQ(sdk().CLIENT_Logout(handle), 1);
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 0; }, kPromptly));
}

TEST_F(FaultFixture, StallWinsATieWithTheCutAndLosesToAnEarlierCut) {
    startSimulator({{"recordings", {recordingWith({{"stall_after_kb", 100}, {"drop_after_kb", 100}}, 1000, 1),
                                    recordingWith({{"stall_after_kb", 200}, {"drop_after_kb", 100}}, 1000, 2)}}});
    const SdkHandle handle = login();
    ProgressLog stalled;
    const SdkHandle first = startDownload(handle, query(handle, 0).at(0), "tie.mpg", stalled);
    ASSERT_TRUE(stalled.waitForKb(100));
    ProgressLog cut;
    const SdkHandle second = startDownload(handle, query(handle, 1).at(0), "cut.mpg", cut);
    ASSERT_TRUE(cut.waitForEnd());
    EXPECT_EQ(lastKbBeforeEnd(cut.snapshot()), 100);
    EXPECT_EQ(endsIn(stalled.snapshot()), 0);
    sdk().stopDownload(first);
    sdk().stopDownload(second);
    sdk().CLIENT_Logout(handle);
}

// The simulator's side of hang_request, on a raw connection (the library would wait its 10 s).
struct RawConnection {
    explicit RawConnection(std::uint16_t port) : socket(io) {
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
    }
    void send(const std::vector<std::uint8_t>& bytes) { asio::write(socket, asio::buffer(bytes)); }
    /// True when something (data or the end of the stream) arrives within `timeout`.
    bool readableWithin(std::chrono::milliseconds timeout) {
#if defined(_WIN32)
        WSAPOLLFD wanted{socket.native_handle(), POLLIN, 0};
        return ::WSAPoll(&wanted, 1, static_cast<int>(timeout.count())) > 0;
#else
        pollfd wanted{socket.native_handle(), POLLIN, 0};
        return ::poll(&wanted, 1, static_cast<int>(timeout.count())) > 0;
#endif
    }
    asio::io_context io;
    tcp::socket socket;
};

std::uint64_t rawLogin(RawConnection& session) {
    FrameWriter login(MessageType::Login);
    login.u32(kMagic).u16(kProtocolVersion).text("admin", kMaxAccountBytes).text("qorvu", kMaxAccountBytes);
    session.send(login.finish());
    const auto reply = readFrame(session.socket);
    if (!reply || reply->type != MessageType::LoginAccepted) return 0;
    return reply->reader().u64();
}

std::vector<std::uint8_t> downloadRequest(std::uint64_t token, std::uint32_t id) {
    FrameWriter request(MessageType::Download);
    request.u32(kMagic).u16(kProtocolVersion).u64(token).u32(id);
    return request.finish();
}

TEST_F(FaultFixture, HangRequestNeverAnswersAndHoldsTheConnectionUntilTheClientGoes) {
    startSimulator({{"recordings", {recordingWith({{"hang_request", true}})}}});
    RawConnection session(port());
    const std::uint64_t token = rawLogin(session);
    ASSERT_NE(token, 0u);
    {
        RawConnection download(port());
        download.send(downloadRequest(token, 0));
        EXPECT_FALSE(download.readableWithin(500ms));  // no answer, and not closed either
        EXPECT_EQ(simulator_->openConnections(), 2u);
    }
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 1; }, kPromptly));

    // Stopping the simulator ends a hung request too: the client sees the connection close.
    RawConnection download(port());
    download.send(downloadRequest(token, 0));
    ASSERT_TRUE(waitUntil([&] { return simulator_->openConnections() == 2; }));
    const auto stopping = Clock::now();
    simulator_->stop();
    EXPECT_LT(since(stopping), kPromptly);
    ASSERT_TRUE(download.readableWithin(100ms));
    std::uint8_t byte = 0;
    asio::error_code error;
    EXPECT_EQ(download.socket.read_some(asio::buffer(&byte, 1), error), 0u);
    EXPECT_TRUE(error);  // the end of the stream: no answer ever came
}

// A client that goes while the simulator is blocked sending a file-backed recording costs only
// its own connection. The file's data goes out with sendfile, which has no way to say "no
// SIGPIPE": unless the simulator guards against it, the write after the reset ends the whole
// process (dvrsim, or the desktop program in demo mode) without a word.
TEST_F(FaultFixture, AClientGoingWhileAFileIsSentLeavesTheSimulatorServing) {
    const std::string content = generated(8 * 1024 * 1024, 7);  // far more than the socket buffers hold
    std::ofstream(folder() / "big.mpg", std::ios::binary) << content;
    json recording = recordingWith({{"file", "big.mpg"}});
    recording.erase("size_kb");  // the file's own size
    startSimulator({{"recordings", {recording}}});
    RawConnection session(port());
    const std::uint64_t token = rawLogin(session);
    ASSERT_NE(token, 0u);
    {
        RawConnection download(port());
        download.send(downloadRequest(token, 0));
        ASSERT_TRUE(download.readableWithin(kPromptly));
        std::this_thread::sleep_for(200ms);  // the simulator fills the buffers and blocks
        // Closing with unread data resets the connection under the blocked send.
        download.socket.set_option(asio::socket_base::linger(true, 0));
    }
    EXPECT_TRUE(waitUntil([&] { return simulator_->openConnections() == 1; }, kPromptly));

    const SdkHandle handle = login();
    ProgressLog log;
    const SdkHandle transfer = startDownload(handle, query(handle, 0).at(0), "whole.mpg", log);
    ASSERT_NE(transfer, 0);
    ASSERT_TRUE(log.waitForEnd());
    sdk().stopDownload(transfer);
    sdk().CLIENT_Logout(handle);
    EXPECT_TRUE(readFile(folder() / "whole.mpg") == content);
}

TEST_F(FaultFixture, LoginDelayMsDelaysEveryLoginAnswerOnly) {
    startSimulator({{"login_delay_ms", 400}, {"recordings", {recordingWith({}, 10)}}});
    auto started = Clock::now();
    const SdkHandle handle = login();
    EXPECT_GE(since(started), 400ms);
    ASSERT_NE(handle, 0);
    started = Clock::now();
    EXPECT_EQ(query(handle, 0).size(), 1u);
    EXPECT_LT(since(started), 400ms);
    started = Clock::now();
    EXPECT_EQ(login("admin", "wrong"), 0);  // a refusal comes late too
    EXPECT_GE(since(started), 400ms);
    sdk().CLIENT_Logout(handle);
}

TEST_F(FaultFixture, QueryDelayMsDelaysRecordQueriesOnly) {
    startSimulator({{"query_delay_ms", 400},
                    {"channel_names", {"Door"}},
                    {"fail_query_channels", {2}},
                    {"recordings", {recordingWith({}, 10)}}});
    auto started = Clock::now();
    const SdkHandle handle = login();
    ASSERT_NE(handle, 0);
    EXPECT_LT(since(started), 400ms);
    ChannelNameBuffer names;
    std::int32_t count = 16;
    started = Clock::now();
    EXPECT_NE(sdk().queryChannelNames(handle, &names, sizeof names, &count, 5000), 0);
    EXPECT_LT(since(started), 400ms);
    started = Clock::now();
    EXPECT_EQ(query(handle, 0).size(), 1u);
    EXPECT_GE(since(started), 400ms);
    started = Clock::now();
    std::int32_t ok = 1;
    query(handle, 1, &ok);  // a failing channel's answer comes late too
    EXPECT_EQ(ok, 0);
    EXPECT_GE(since(started), 400ms);
    sdk().CLIENT_Logout(handle);
}

// Stopping the simulator (what every test's TearDown does) while a client is held by a knob:
// stop() returns at once, and the client learns at once that the connection is gone.
struct HeldCase {
    const char* name;
    json config;
    enum { Login, Query, Download } call;
    bool stalls = false;  // the download is accepted and then held: its end is a cut
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class StopWhileHeldTest : public FaultFixture, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(StopWhileHeldTest, StopEndsTheWaitAtOnce) {
    const HeldCase& c = GetParam();
    startSimulator(c.config);
    const std::uint16_t listening = port();
    SdkHandle handle = 0;
    std::vector<RecordFileInfo> records;
    if (c.call != HeldCase::Login) {
        handle = login();
        ASSERT_NE(handle, 0);
        if (c.call == HeldCase::Download) records = query(handle, 0);
    }

    ProgressLog log;
    std::atomic<std::int64_t> result{-1};
    std::atomic<bool> returned{false};
    std::thread call([&] {
        DeviceInfo info;
        std::int32_t error = 0;
        std::int32_t count = 0;
        std::vector<RecordFileInfo> found(10);
        const SdkTime from{2000, 1, 1, 0, 0, 0};
        const SdkTime to{2030, 1, 1, 0, 0, 0};
        switch (c.call) {
        case HeldCase::Login:
            result = sdk().CLIENT_LoginEx("127.0.0.1", listening, "admin", "qorvu", 1, nullptr, &info, &error);
            break;
        case HeldCase::Query:
            result = sdk().queryRecordFiles(handle, 0, 0, &from, &to, nullptr, found.data(),
                                            static_cast<std::int32_t>(found.size() * sizeof(RecordFileInfo)), &count,
                                            1000, 0);
            break;
        case HeldCase::Download:
            result = sdk().downloadRecordFile(handle, &records.at(0), (folder() / "held.mpg").string().c_str(),
                                              &ProgressLog::callback, log.userValue());
            break;
        }
        returned = true;
    });
    const bool stalls = c.stalls;
    if (stalls) {
        ASSERT_TRUE(log.waitForKb(100));
    } else {
        std::this_thread::sleep_for(200ms);  // into the wait (the test holds either way)
        EXPECT_FALSE(returned);
    }

    const auto stopping = Clock::now();
    simulator_->stop();
    EXPECT_LT(since(stopping), kPromptly);
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }, kPromptly));
    call.join();
    if (stalls) {
        EXPECT_NE(result, 0);
        ASSERT_TRUE(log.waitForEnd(std::chrono::duration_cast<std::chrono::seconds>(kPromptly)));  // a cut
        EXPECT_EQ(lastKbBeforeEnd(log.snapshot()), 100);
        sdk().stopDownload(static_cast<SdkHandle>(result.load()));
    } else {
        EXPECT_EQ(result, 0);  // the connection closed unanswered
    }
    if (handle) sdk().CLIENT_Logout(handle);
}

const json kAMinute = 60000;

INSTANTIATE_TEST_SUITE_P(
    Knobs, StopWhileHeldTest,
    ::testing::Values(HeldCase{"LoginDelay", {{"login_delay_ms", kAMinute}, {"recordings", json::array()}}, HeldCase::Login},
                      HeldCase{"QueryDelay", {{"query_delay_ms", kAMinute}, {"recordings", {recordingWith({})}}},
                               HeldCase::Query},
                      HeldCase{"HangRequest", {{"recordings", {recordingWith({{"hang_request", true}})}}},
                               HeldCase::Download},
                      HeldCase{"Stall", {{"recordings", {recordingWith({{"stall_after_kb", 100}})}}},
                               HeldCase::Download, true},
                      HeldCase{"ThrottledStall",
                               {{"rate_kb_per_s", 1000}, {"recordings", {recordingWith({{"stall_after_kb", 100}})}}},
                               HeldCase::Download, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dvr::sim::test
