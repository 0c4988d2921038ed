// The record query and dvrfetch-cli query against the simulated DVR through the stand-in SDK
// library, as the programs run them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "query/SavePaths.h"
#include "query/RecordQuery.h"
#include "sdk/LibrarySdk.h"
#include "tests/support/TempFolder.h"
#include "text/TimeText.h"

using namespace dvr;

namespace {

// Builds one recording that lasts ten minutes, so a start of "2008-06-02 12:00:00" ends at
// 12:10:00, as the endText check below expects. The start text is dereferenced unchecked, so it
// must parse.
sim::SimRecording recording(int channel, const char* start, std::int32_t sizeKb) {
    sim::SimRecording r;
    r.channel = channel;
    r.start = *sim::parseCivilTime(start);
    r.end = r.start + 600;
    r.sizeKb = sizeKb;
    r.contentBytes = 1024;
    return r;
}

// Channel 4 is made to fail its query. The July recording lies outside the one-day range. A
// whole-day query therefore lists four rows: channel 1 at 09:05, channel 2 at 10:00 and 11:00, and
// channel 3 at 12:00. Channel 4's 13:00 recording never shows.
sim::SimConfig dvrConfig() {
    sim::SimConfig config;
    config.channelCount = 4;  // fewer than the sixteen the query asks for
    // One name per channel. "Cam 1/Door" comes back in save paths as "Cam_1_Door". The fourth name
    // is empty.
    config.channelNames = {"Door", "Cam 1/Door", "大门", ""};
    config.failQueryChannels = {4};
    config.recordings = {recording(1, "2008-06-02 09:05:00", 2048), recording(2, "2008-06-02 10:00:00", 1000),
                         recording(2, "2008-06-02 11:00:00", 1952), recording(3, "2008-06-02 12:00:00", 7),
                         recording(4, "2008-06-02 13:00:00", 5),    recording(1, "2008-07-01 00:00:00", 99)};
    return config;
}

// The exit code stays -1 if the command could not be started or did not exit normally, and always
// on Windows.
struct CommandResult {
    int exitCode;
    std::string output;
};

// Runs a POSIX shell command line (quoting, VAR=value prefixes) and collects its output.
CommandResult run([[maybe_unused]] const std::string& command) {
    // On Windows the body below is compiled out, so the result is returned as -1 with empty
    // output.
    CommandResult result{-1, {}};
#if !defined(_WIN32)
    // Appending " 2>&1" merges stderr into the pipe, so tests can compare the whole text a user
    // would see. The unique_ptr closes the pipe on the early return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    // Reads until fread returns zero, at end of output or on error. Each chunk is appended by its
    // actual length.
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        result.output.append(buffer.data(), read);
    // The pointer is released first so the deleter does not close the pipe a second time. pclose
    // gives the wait status that is decoded next.
    const int status = pclose(pipe.release());
    // A process ended by a signal has no exit code and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

// Wraps the text in single quotes so paths and times with spaces or non-ASCII text reach the
// program as one shell word.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

#if defined(_WIN32)
// On Windows each test using this macro is skipped before it runs any command.
#define SKIP_WITHOUT_POSIX_SHELL() \
    GTEST_SKIP() << "drives dvrfetch-cli through a POSIX shell; scripts/test-windows.sh runs dvrfetch-cli.exe"
#else
#define SKIP_WITHOUT_POSIX_SHELL()
#endif

// Each test gets a freshly started DVR and an empty temporary folder. Both are torn down
// afterwards.
struct QueryEndToEnd : ::testing::Test {
    sim::DvrSimulator dvr{dvrConfig()};
    test::TempFolder folder;

    // Port 0 is passed to start, and the port actually listened on is read back through
    // dvr.port().
    void SetUp() override { dvr.start("127.0.0.1", 0); }
    void TearDown() override { dvr.stop(); }

    std::string port() const { return std::to_string(dvr.port()); }
    std::string cli(const std::string& arguments) const {
        // A settings file of the test's own: the user's own settings never reach a test.
        return quoted(DVRFETCH_CLI) + " --config " + quoted(folder.path() + "/dvrfetch.ini") + " --sdk-library " +
               quoted(STAND_IN_LIBRARY) + " query --host 127.0.0.1 " + arguments;
    }
};

}  // namespace

// Runs the record query in-process through the library, without the command-line program.
TEST_F(QueryEndToEnd, QueriesEverySixteenChannelsOfASmallerDvr) {
    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY;
    LibrarySdk sdk(settings);
    sdk.initialise(0, 0);
    // The range covers 2008-06-02 from midnight to the next midnight. The output folder ends in a
    // slash.
    QueryRequest request{{"127.0.0.1", dvr.port()}, 0, {2008, 6, 2, 0, 0, 0}, {2008, 6, 3, 0, 0, 0}, folder.path() + "/"};

    const QueryResult result = RecordQuery().run(sdk, LoginAccount{}, request);

    // Four rows: channel 4 failed, and the other recordings fall outside the range, as traced in
    // dvrConfig.
    ASSERT_EQ(result.outcome, QueryOutcome::Done);
    ASSERT_EQ(result.total, 4);
    // The simulated DVR listens on a port of its own, which names the host's folder.
    const std::string host = folder.path() + "/127_0_0_1_" + port() + std::string(pathSeparator());
    // Save paths are the host folder, the channel name, the start in Chinese date text and ".mpg".
    EXPECT_EQ(result.rows[0].savePath, host + "Door2008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(result.rows[1].savePath, host + "Cam_1_Door2008年6月2日10时0分0秒.mpg");
    // The number is the row's position in the whole listing. The second channel-2 recording is row
    // 2, not a number within its channel.
    EXPECT_EQ(result.rows[2].channel, 2);
    EXPECT_EQ(result.rows[2].number, 2);
    EXPECT_EQ(result.rows[3].savePath, host + "大门2008年6月2日12时0分0秒.mpg");
    // The fully qualified form adds the channel, the end time after 至 and the size in KB.
    EXPECT_EQ(result.rows[3].fullyQualifiedSavePath, host + "大门2008年6月2日12时0分0秒 ch3 至2008年6月2日12时10分0秒 7KB.mpg");
    // Recomputing each path from the job by row index must give the same text the row carries.
    for (std::size_t i = 0; i < result.rows.size(); ++i)
        EXPECT_EQ(fullyQualifiedSavePath(*result.job, i), result.rows[i].fullyQualifiedSavePath) << i;
    EXPECT_EQ(result.rows[3].endText, "2008年6月2日12时10分0秒");
    // Only the four listed rows count toward the total: 2048 + 1000 + 1952 + 7 = 5007 KB.
    EXPECT_EQ(result.job->totalSize, 2048 + 1000 + 1952 + 7);
    // The query creates the host's folder even though nothing was downloaded.
    EXPECT_TRUE(std::filesystem::is_directory(host));
}

TEST_F(QueryEndToEnd, CliListsTheFilesAsLinesAndAsJson) {
    SKIP_WITHOUT_POSIX_SHELL();
    const std::string range = "--from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00' --out " + quoted(folder.path());

    const CommandResult lines = run(cli("--port " + port() + " --channel 2 " + range));
    ASSERT_EQ(lines.exitCode, 0) << lines.output;
    const std::string host = folder.path() + "/127_0_0_1_" + port() + "/";
    // One tab-separated line per file: number, channel as "N通道", start, end, size in KB and save
    // path. A count line follows. With one channel asked, numbering starts at 0.
    EXPECT_EQ(lines.output, "0\t2通道\t2008年6月2日10时0分0秒\t2008年6月2日10时10分0秒\t1000\t" + host +
                                "Cam_1_Door2008年6月2日10时0分0秒.mpg\n"
                                "1\t2通道\t2008年6月2日11时0分0秒\t2008年6月2日11时10分0秒\t1952\t" + host +
                                "Cam_1_Door2008年6月2日11时0分0秒.mpg\n"
                                "查询个数:2\n");

    // Channel 4 fails; the DVR has no channels 5 to 16, so their failures are no news.
    const CommandResult json = run(cli("--port " + port() + " --channel 全 --json " + range));
    // A failed channel makes the exit code 1 even though the listing is still printed.
    EXPECT_EQ(json.exitCode, 1) << json.output;
    // The JSON document is the first line. The failure message from stderr follows it in the
    // merged output.
    const std::string jsonLine = json.output.substr(0, json.output.find('\n'));  // then the failure on stderr
    EXPECT_EQ(json.output.substr(jsonLine.size()), "\n127.0.0.1: channel 4: the record query failed; its recordings "
                                                   "are missing from the listing\n");
    const auto document = nlohmann::json::parse(jsonLine);
    // Only channel 4 is reported. Channels 5 to 16 do not exist on this DVR and are left out of
    // the list.
    EXPECT_EQ(document["failed_channels"], nlohmann::json::array({4}));
    EXPECT_EQ(document["count"], 4);
    ASSERT_EQ(document["files"].size(), 4u);
    EXPECT_EQ(document["files"][3]["channel"], 3);
    // In the all-channel listing, numbers run across channels, so channel 3's file is number 3.
    EXPECT_EQ(document["files"][3]["number"], 3);
    EXPECT_EQ(document["files"][0]["size_kb"], 2048);
    EXPECT_EQ(document["files"][0]["start"], "2008年6月2日9时5分0秒");
    EXPECT_EQ(document["files"][0]["path"], host + "Door2008年6月2日9时5分0秒.mpg");
    EXPECT_TRUE(std::filesystem::is_directory(host));
}

// Exit codes checked here: 3 for a refused login or no connection, 1 for a failed channel, 2 for a
// missing folder or bad arguments.
TEST_F(QueryEndToEnd, CliReportsLoginFailureNoFolderAndBadArguments) {
    SKIP_WITHOUT_POSIX_SHELL();
    const std::string range = "--from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00'";
    const std::string out = " --out " + quoted(folder.path());

    // The password comes from the DVRFETCH_PASSWORD environment variable of the child process.
    // Here it is refused by the DVR.
    const CommandResult wrongPassword = run("DVRFETCH_PASSWORD=wrong " + cli("--port " + port() + " " + range + out));
    EXPECT_EQ(wrongPassword.exitCode, 3);
    EXPECT_EQ(wrongPassword.output, "无法连接前端主机，请检查网络\nreason: wrong user name or password\n");

    // Nothing listens on the port after ours was closed again: the library cannot connect.
    const CommandResult noDvr = run(cli("--port 1 " + range + out));
    EXPECT_EQ(noDvr.exitCode, 3);
    EXPECT_EQ(noDvr.output, "无法连接前端主机，请检查网络\nreason: could not connect (address, port or network)\n");

    // With its only channel failed, the listing is empty (count 0) and the exit code is still 1.
    const CommandResult failedChannel = run(cli("--port " + port() + " --channel 4 " + range + out));
    EXPECT_EQ(failedChannel.exitCode, 1);
    EXPECT_EQ(failedChannel.output, "查询个数:0\n127.0.0.1: channel 4: the record query failed; its recordings are "
                                    "missing from the listing\n");

    // An empty --out is refused with exit 2 before any result is printed.
    const CommandResult noFolder = run(cli("--port " + port() + " " + range + " --out ''"));
    EXPECT_EQ(noFolder.exitCode, 2);
    EXPECT_EQ(noFolder.output, "请选择目录!!\n");

    // Each of these is a usage error with exit 2: channel 0, a --from without a time of day, a
    // missing --from, and a --from later than --to.
    for (const std::string& bad : {"--port " + port() + " --channel 0 " + range + out,
                                   "--port " + port() + " --from 2008-06-02 --to '2008-06-03 00:00:00'" + out,
                                   "--port " + port() + " --to '2008-06-03 00:00:00'" + out,
                                   "--port " + port() + " --from '2008-06-03 00:00:01' --to '2008-06-03 00:00:00'" + out}) {
        const CommandResult usage = run(cli(bad));
        EXPECT_EQ(usage.exitCode, 2) << bad << "\n" << usage.output;
    }
}

// A DVR with 64 channels: "all" asks every channel its login reports, a channel above 16 can
// be asked on its own, and one the DVR lacks is a failed listing (exit 1), never an empty one.
TEST(LargeDvrQueryEndToEnd, AllMeansEveryChannelTheDvrReports) {
    SKIP_WITHOUT_POSIX_SHELL();
    sim::SimConfig config;
    config.channelCount = 64;
    // One recording per listed channel, each with a size in KB equal to its channel number.
    for (const int channel : {1, 16, 17, 32, 64})
        config.recordings.push_back(recording(channel, "2008-06-02 09:00:00", channel));
    sim::DvrSimulator dvr(config);
    dvr.start("127.0.0.1", 0);
    test::TempFolder folder;
    const std::string cli = quoted(DVRFETCH_CLI) + " --config " + quoted(folder.path() + "/dvrfetch.ini") +
                            " --sdk-library " + quoted(STAND_IN_LIBRARY) + " query --host 127.0.0.1 --port " +
                            std::to_string(dvr.port()) +
                            " --from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00' --json --out " + quoted(folder.path());

    // With "all", channels above 16 are listed too, in ascending channel order.
    const CommandResult all = run(cli + " --channel all");
    ASSERT_EQ(all.exitCode, 0) << all.output;
    const auto listed = nlohmann::json::parse(all.output);
    std::vector<int> channels;
    for (const auto& file : listed["files"]) channels.push_back(file["channel"].get<int>());
    EXPECT_EQ(channels, (std::vector<int>{1, 16, 17, 32, 64}));

    const CommandResult one = run(cli + " --channel 64");
    ASSERT_EQ(one.exitCode, 0) << one.output;
    EXPECT_EQ(nlohmann::json::parse(one.output)["count"], 1);

    // Reuses the config with 16 channels and only the first two recordings, on channels 1 and 16.
    config.channelCount = 16;
    config.recordings.resize(2);
    sim::DvrSimulator small(config);
    small.start("127.0.0.1", 0);
    // The command line is reused with the first occurrence of the large DVR's port replaced by the
    // small DVR's port.
    const std::string toSmall = std::string(cli).replace(cli.find(std::to_string(dvr.port())), std::to_string(dvr.port()).size(),
                                                         std::to_string(small.port()));
    // Channel 40 does not exist on a 16-channel DVR, so its query fails with exit 1 instead of
    // listing nothing.
    const CommandResult missing = run(toSmall + " --channel 40");
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("channel 40: the record query failed"), std::string::npos) << missing.output;
    small.stop();
    dvr.stop();
}

namespace {

// A DVR that does not take the factory account, and dvrfetch-cli with a settings file of the
// test's own and nothing else.
struct AccountsEndToEnd : ::testing::Test {
    // This DVR accepts only the account cam/pw9, so the default login is refused.
    sim::DvrSimulator dvr{[] {
        sim::SimConfig config = dvrConfig();
        config.user = "cam";
        config.password = "pw9";
        return config;
    }()};
    test::TempFolder folder;
    // The folder is declared before this member, so its path exists when the settings path is
    // built.
    std::string settings = folder.path() + "/dvrfetch.ini";

    void SetUp() override { dvr.start("127.0.0.1", 0); }
    void TearDown() override { dvr.stop(); }

    std::string cli(const std::string& arguments) const {
        return quoted(DVRFETCH_CLI) + " --config " + quoted(settings) + " " + arguments;
    }
    // Asks for channel 2 only. The output goes to a subfolder of the temporary folder.
    std::string query() const {
        return cli("query --host 127.0.0.1 --port " + std::to_string(dvr.port()) +
                   " --channel 2 --from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00' --out " +
                   quoted(folder.path() + "/out"));
    }
    // Reads the whole settings file into one string.
    std::string readSettings() const {
        std::ifstream in(settings);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

}  // namespace

TEST_F(AccountsEndToEnd, ADvrsOwnAccountLogsInUntilItIsRemoved) {
    SKIP_WITHOUT_POSIX_SHELL();
    const CommandResult withDefault = run(query());
    // No account is stored yet, so the default login is refused: exit 3.
    EXPECT_EQ(withDefault.exitCode, 3) << withDefault.output;

    // The password is fed on standard input. Afterwards the settings file must be readable and
    // writable by its owner only.
    const CommandResult set = run("printf 'pw9\\n' | " + cli("accounts set 127.0.0.1 --user cam --password-stdin"));
    ASSERT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(std::filesystem::status(settings).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const CommandResult listed = run(cli("accounts list"));
    EXPECT_EQ(listed.exitCode, 0);
    // The list shows address and user only. The password never appears in it.
    EXPECT_EQ(listed.output, "127.0.0.1\tcam\n");
    EXPECT_EQ(listed.output.find("pw9"), std::string::npos);

    const CommandResult withOwn = run(query());
    EXPECT_EQ(withOwn.exitCode, 0) << withOwn.output;
    EXPECT_NE(withOwn.output.find("查询个数:2"), std::string::npos) << withOwn.output;
    // Another address of the same DVR has no account of its own: the default, refused.
    const CommandResult otherAddress = run(cli("query --host localhost --port " + std::to_string(dvr.port()) +
                                               " --from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00' --out " +
                                               quoted(folder.path() + "/out")));
    EXPECT_EQ(otherAddress.exitCode, 3) << otherAddress.output;

    const CommandResult removed = run(cli("accounts remove 127.0.0.1"));
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_EQ(run(cli("accounts list")).output, "");
    // Removing an account that is not stored fails with exit 1.
    EXPECT_EQ(run(cli("accounts remove 127.0.0.1")).exitCode, 1);
    EXPECT_EQ(run(query()).exitCode, 3);
    // The file keeps owner-only permissions after a removal rewrites it.
    EXPECT_EQ(std::filesystem::status(settings).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Two DVRs behind one address have their own accounts: ADDRESS:PORT, then ADDRESS, then the
// default. A set with nothing on standard input changes nothing.
TEST_F(AccountsEndToEnd, AnAccountForTheAddressAndPortWinsAndEmptyInputIsRefused) {
    SKIP_WITHOUT_POSIX_SHELL();
    ASSERT_EQ(run("printf 'pw9\\n' | " + cli("accounts set 127.0.0.1 --user cam --password-stdin")).exitCode, 0);
    ASSERT_EQ(run(query()).exitCode, 0);

    // Empty standard input is refused with exit 2. The account stored before must still log in.
    const CommandResult empty = run("printf '' | " + cli("accounts set 127.0.0.1 --user cam --password-stdin"));
    EXPECT_EQ(empty.exitCode, 2) << empty.output;
    EXPECT_NE(empty.output.find("No password"), std::string::npos) << empty.output;
    EXPECT_EQ(run(query()).exitCode, 0) << "the stored password must be the one set before";

    const std::string withPort = "127.0.0.1:" + std::to_string(dvr.port());
    // A wrong password stored under ADDRESS:PORT takes precedence over the correct one under
    // ADDRESS. Removing it brings back the address's account.
    ASSERT_EQ(run("printf 'wrong\\n' | " + cli("accounts set " + withPort + " --user cam --password-stdin")).exitCode, 0);
    EXPECT_EQ(run(query()).exitCode, 3);  // the address and port's own account, wrong here
    ASSERT_EQ(run(cli("accounts remove " + withPort)).exitCode, 0);
    EXPECT_EQ(run(query()).exitCode, 0);  // the address's account again
}

TEST_F(AccountsEndToEnd, TheSdkLibraryAndTheDefaultAccountComeFromTheSettingsFileAndFlagsOverrideThem) {
    SKIP_WITHOUT_POSIX_SHELL();
    // The settings file names a library that does not exist. The run fails with exit 1 and names
    // that path.
    std::ofstream(settings) << "[sdk]\nlibrary=/nonexistent/libdvr.so\n[login]\nuser=cam\npassword=pw9\n";
    const CommandResult missingLibrary = run(query());
    EXPECT_EQ(missingLibrary.exitCode, 1);
    EXPECT_NE(missingLibrary.output.find("/nonexistent/libdvr.so"), std::string::npos) << missingLibrary.output;

    // The --sdk-library flag overrides the library named in the settings file.
    const CommandResult overridden = run(cli("--sdk-library " + quoted(STAND_IN_LIBRARY) + " query --host 127.0.0.1 --channel 2 --port " +
                                             std::to_string(dvr.port()) +
                                             " --from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00' --out " +
                                             quoted(folder.path() + "/out")));
    EXPECT_EQ(overridden.exitCode, 0) << overridden.output;

    // Library and login both come from the settings file here. The --user flag then replaces the
    // user, and that login is refused.
    std::ofstream(settings) << "[sdk]\nlibrary=" << STAND_IN_LIBRARY << "\n[login]\nuser=cam\npassword=pw9\n";
    EXPECT_EQ(run(query()).exitCode, 0);
    const CommandResult otherUser = run(cli("--user admin query --host 127.0.0.1 --port " + std::to_string(dvr.port()) +
                                            " --from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00' --out " +
                                            quoted(folder.path() + "/out")));
    EXPECT_EQ(otherUser.exitCode, 3);
    EXPECT_EQ(readSettings().find("symbols"), std::string::npos);  // the command line writes no defaults
}

namespace {

constexpr int kManyRecordings = 2500;
// The start of the first recording, in seconds. The text is dereferenced unchecked.
const std::int64_t kFirstStart = *sim::parseCivilTime("2008-06-02 00:00:00");

// Channel 1 holds 2,500 recordings a minute apart; ten of them run for an hour, across the
// first answer's last start, so the second answer brings them again.
sim::SimConfig manyRecordings() {
    sim::SimConfig config;
    for (int i = 0; i < kManyRecordings; ++i) {
        sim::SimRecording r;
        r.channel = 1;
        r.start = kFirstStart + i * 60;
        // Recordings 990 to 999 last an hour. For example, recording 995 starts 59,700 s after the
        // first, at 16:35, and ends at 17:35.
        r.end = r.start + (i >= 990 && i < 1000 ? 3600 : 30);
        r.sizeKb = 1;
        r.contentBytes = 1024;
        config.recordings.push_back(r);
    }
    return config;
}

// Converts seconds into the same Chinese date text the program prints, for comparison with the
// JSON.
std::string timeText(std::int64_t seconds) {
    const sim::WireTime wire = sim::civilTime(seconds);
    return chineseTimeText(SdkTime{wire.field[0], wire.field[1], wire.field[2], wire.field[3], wire.field[4], wire.field[5]});
}

}  // namespace

TEST(PagedQueryEndToEnd, AChannelWithMoreThanOneAnswerIsListedCompletelyInOrderOnce) {
    SKIP_WITHOUT_POSIX_SHELL();
    sim::DvrSimulator dvr{manyRecordings()};
    dvr.start("127.0.0.1", 0);
    test::TempFolder folder;
    const CommandResult json =
        run(quoted(DVRFETCH_CLI) + " --config " + quoted(folder.path() + "/dvrfetch.ini") +
            " query --host 127.0.0.1 --port " + std::to_string(dvr.port()) +
            " --channel 1 --json --from '2008-06-01 00:00:00' --to '2008-06-30 00:00:00' --out " + quoted(folder.path()));
    // The DVR is stopped once the output has been collected. The checks below only read that text.
    dvr.stop();
    // Only the first 500 characters are shown on failure, since the output holds thousands of
    // entries.
    ASSERT_EQ(json.exitCode, 0) << json.output.substr(0, 500);
    const auto document = nlohmann::json::parse(json.output);
    EXPECT_EQ(document["count"], kManyRecordings);
    ASSERT_EQ(document["files"].size(), static_cast<std::size_t>(kManyRecordings));
    // Matching number and start for every index shows the listing is in order, has no gaps, and
    // repeats none of the recordings the second answer brings again.
    for (int i = 0; i < kManyRecordings; ++i) {
        const auto& file = document["files"][static_cast<std::size_t>(i)];
        ASSERT_EQ(file["number"], i);
        ASSERT_EQ(file["start"], timeText(kFirstStart + i * 60)) << i;
    }
    // Recording 995's end is one hour after its start, as set in manyRecordings.
    EXPECT_EQ(document["files"][995]["end"], timeText(kFirstStart + 995 * 60 + 3600));
    EXPECT_TRUE(document["failed_channels"].empty());
    // No channel failed and none was reported as cut short.
    EXPECT_TRUE(document["truncated_channels"].empty());
}
