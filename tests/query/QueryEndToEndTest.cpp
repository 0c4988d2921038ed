// The record query and dvrfetch-cli query against the simulated DVR through the stand-in SDK
// library, as the programs run them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>

#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "query/SavePaths.h"
#include "query/RecordQuery.h"
#include "sdk/LibrarySdk.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

sim::SimRecording recording(int channel, const char* start, std::int32_t sizeKb) {
    sim::SimRecording r;
    r.channel = channel;
    r.start = *sim::parseCivilTime(start);
    r.end = r.start + 600;
    r.sizeKb = sizeKb;
    r.contentBytes = 1024;
    return r;
}

sim::SimConfig dvrConfig() {
    sim::SimConfig config;
    config.channelCount = 4;  // fewer than the sixteen the query asks for
    config.channelNames = {"Door", "Cam 1/Door", "大门", ""};
    config.failQueryChannels = {4};
    config.recordings = {recording(1, "2008-06-02 09:05:00", 2048), recording(2, "2008-06-02 10:00:00", 1000),
                         recording(2, "2008-06-02 11:00:00", 1952), recording(3, "2008-06-02 12:00:00", 7),
                         recording(4, "2008-06-02 13:00:00", 5),    recording(1, "2008-07-01 00:00:00", 99)};
    return config;
}

struct CommandResult {
    int exitCode;
    std::string output;
};

CommandResult run(const std::string& command) {
    CommandResult result{-1, {}};
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        result.output.append(buffer.data(), read);
    const int status = pclose(pipe.release());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct QueryEndToEnd : ::testing::Test {
    sim::DvrSimulator dvr{dvrConfig()};
    test::TempFolder folder;

    void SetUp() override { dvr.start("127.0.0.1", 0); }
    void TearDown() override { dvr.stop(); }

    std::string port() const { return std::to_string(dvr.port()); }
    std::string cli(const std::string& arguments) const {
        return quoted(DVRFETCH_CLI) + " --sdk-library " + quoted(STAND_IN_LIBRARY) + " query --host 127.0.0.1 " +
               arguments;
    }
};

}  // namespace

TEST_F(QueryEndToEnd, QueriesEverySixteenChannelsOfASmallerDvr) {
    SdkLibrarySettings settings;
    settings.libraryPath = STAND_IN_LIBRARY;
    LibrarySdk sdk(settings);
    sdk.initialise(0, 0);
    QueryRequest request{"127.0.0.1", port(), 0, {2008, 6, 2, 0, 0, 0}, {2008, 6, 3, 0, 0, 0}, folder.path() + "/"};

    const QueryResult result = RecordQuery().run(sdk, LoginAccount{}, request);

    ASSERT_EQ(result.outcome, QueryOutcome::Done);
    ASSERT_EQ(result.total, 4);
    const std::string host = folder.path() + "/127_0_0_1/";
    EXPECT_EQ(result.rows[0].savePath, host + "Door2008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(result.rows[1].savePath, host + "Cam_1_Door2008年6月2日10时0分0秒.mpg");
    EXPECT_EQ(result.rows[2].channel, 2);
    EXPECT_EQ(result.rows[2].number, 2);
    EXPECT_EQ(result.rows[3].savePath, host + "大门2008年6月2日12时0分0秒.mpg");
    EXPECT_EQ(result.rows[3].endText, "2008年6月2日12时10分0秒");
    EXPECT_EQ(result.job->totalSize, 2048 + 1000 + 1952 + 7);
    EXPECT_TRUE(std::filesystem::is_directory(host));
}

TEST_F(QueryEndToEnd, CliListsTheFilesAsLinesAndAsJson) {
    const std::string range = "--from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00' --out " + quoted(folder.path());

    const CommandResult lines = run(cli("--port " + port() + " --channel 2 " + range));
    ASSERT_EQ(lines.exitCode, 0) << lines.output;
    const std::string host = folder.path() + "/127_0_0_1/";
    EXPECT_EQ(lines.output, "0\t2通道\t2008年6月2日10时0分0秒\t2008年6月2日10时10分0秒\t1000\t" + host +
                                "Cam_1_Door2008年6月2日10时0分0秒.mpg\n"
                                "1\t2通道\t2008年6月2日11时0分0秒\t2008年6月2日11时10分0秒\t1952\t" + host +
                                "Cam_1_Door2008年6月2日11时0分0秒.mpg\n"
                                "查询个数:2\n");

    const CommandResult json = run(cli("--port " + port() + " --channel 全 --json " + range));
    ASSERT_EQ(json.exitCode, 0) << json.output;
    const auto document = nlohmann::json::parse(json.output);
    EXPECT_EQ(document["count"], 4);
    ASSERT_EQ(document["files"].size(), 4u);
    EXPECT_EQ(document["files"][3]["channel"], 3);
    EXPECT_EQ(document["files"][3]["number"], 3);
    EXPECT_EQ(document["files"][0]["size_kb"], 2048);
    EXPECT_EQ(document["files"][0]["start"], "2008年6月2日9时5分0秒");
    EXPECT_EQ(document["files"][0]["path"], host + "Door2008年6月2日9时5分0秒.mpg");
    EXPECT_TRUE(std::filesystem::is_directory(host));
}

TEST_F(QueryEndToEnd, CliReportsLoginFailureNoFolderAndBadArguments) {
    const std::string range = "--from '2008-06-02 00:00:00' --to '2008-06-03 00:00:00'";
    const std::string out = " --out " + quoted(folder.path());

    const CommandResult wrongPassword = run("DVRFETCH_PASSWORD=wrong " + cli("--port " + port() + " " + range + out));
    EXPECT_EQ(wrongPassword.exitCode, 3);
    EXPECT_EQ(wrongPassword.output, "无法连接前端主机，请检查网络\n");

    const CommandResult noFolder = run(cli("--port " + port() + " " + range + " --out ''"));
    EXPECT_EQ(noFolder.exitCode, 2);
    EXPECT_EQ(noFolder.output, "请选择目录!!\n");

    for (const std::string& bad : {"--port " + port() + " --channel 0 " + range + out,
                                   "--port " + port() + " --from 2008-06-02 --to '2008-06-03 00:00:00'" + out,
                                   "--port " + port() + " --to '2008-06-03 00:00:00'" + out}) {
        const CommandResult usage = run(cli(bad));
        EXPECT_EQ(usage.exitCode, 2) << bad << "\n" << usage.output;
    }
}
