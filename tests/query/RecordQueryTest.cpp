#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/DebugTrace.h"
#include "query/ChannelNames.h"
#include "query/SavePaths.h"
#include "text/Cp936.h"
#include "query/RecordQuery.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

SdkTime at(int year, int month, int day, int hour, int minute, int second) {
    return SdkTime{year, month, day, hour, minute, second};
}

RecordFileInfo record(SdkTime start, std::int32_t sizeKb, std::uint8_t tag = 0) {
    RecordFileInfo r;
    r.start = start;
    r.end = start;
    r.end.minute += 10;
    r.size = sizeKb;
    r.description[0] = tag;
    r.libraryFields[11] = tag;
    return r;
}

void setName(ChannelNameBuffer& names, int channel, std::string_view bytes) {
    std::memset(names.slot[channel], 0, ChannelNameBuffer::kSlotBytes);
    std::memcpy(names.slot[channel], bytes.data(), std::min<std::size_t>(bytes.size(), ChannelNameBuffer::kSlotBytes));
}

// A DVR whose channels hold fixed records; channels missing from the map find nothing, and
// channels in `failing` report records but say the call failed.
struct ScriptedDvr {
    std::map<int, std::vector<RecordFileInfo>> records;
    std::set<int> failing;
    ChannelNameBuffer names;
    bool writeNames = true;

    void attach(test::FakeSdk& sdk) {
        sdk.onChannelNames = [this](ChannelNameBuffer* out) {
            if (writeNames) *out = names;
        };
        sdk.onRecordFiles = [this](std::int32_t channel, RecordFileInfo* out, std::int32_t capacity,
                                   std::int32_t* count) -> std::int32_t {
            const auto found = records.find(channel);
            const int n = found == records.end() ? 0 : static_cast<int>(found->second.size());
            for (int i = 0; i < std::min(n, capacity); ++i) out[i] = found->second[static_cast<std::size_t>(i)];
            *count = failing.count(channel) ? 5 : n;
            return failing.count(channel) ? 0 : 1;
        };
    }
};

struct RecordQueryFixture : ::testing::Test {
    test::FakeSdk sdk;
    ScriptedDvr dvr;
    LoginAccount account{"viewer", "secret"};
    test::TempFolder folder;
    QueryRequest request;
    RecordQuery query;

    void SetUp() override {
        dvr.attach(sdk);
        request.address = "192.168.0.22";
        request.portText = "9901";
        request.start = at(2008, 6, 1, 0, 0, 0);
        request.end = at(2008, 6, 3, 0, 0, 0);
        request.outputDirectory = folder.path() + "/";
    }

    std::string hostFolder() const { return request.outputDirectory + "192_168_0_22/"; }
};

}  // namespace

TEST_F(RecordQueryFixture, SavePathIsFolderHostTagChannelNameAndStartTime) {
    setName(dvr.names, 0, "Door");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1024)};
    request.channelChoice = 1;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.outcome, QueryOutcome::Done);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].savePath, hostFolder() + "Door2008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(result.job->names, std::vector<std::string>{result.rows[0].savePath});
    EXPECT_TRUE(std::filesystem::is_directory(hostFolder()));
}

TEST_F(RecordQueryFixture, ChannelChoiceThreeQueriesChannelTwoWithItsName) {
    setName(dvr.names, 1, "Yard");
    setName(dvr.names, 2, "Gate");
    dvr.records[1] = {record(at(2008, 6, 2, 1, 0, 0), 10)};
    dvr.records[2] = {record(at(2008, 6, 2, 2, 0, 0), 20), record(at(2008, 6, 2, 3, 0, 0), 30)};
    request.channelChoice = 3;

    const QueryResult result = query.run(sdk, account, request);

    EXPECT_EQ(sdk.queriedChannels, std::vector<std::int32_t>{2});
    ASSERT_EQ(result.total, 2);
    for (const QueryRow& row : result.rows) {
        EXPECT_EQ(row.channel, 3);
        EXPECT_TRUE(row.savePath.starts_with(hostFolder() + "Gate2008年6月2日")) << row.savePath;
    }
    EXPECT_EQ(result.rows[1].startText, "2008年6月2日3时0分0秒");
    EXPECT_EQ(result.rows[1].sizeKb, 30);
}

TEST_F(RecordQueryFixture, AllChannelsAreQueriedWhateverTheDeviceReportsAndNumberingRunsOn) {
    sdk.deviceChannelCount = 4;
    dvr.records[1] = {record(at(2008, 6, 2, 1, 0, 0), 100, 1), record(at(2008, 6, 2, 1, 30, 0), 200, 2)};
    dvr.records[3] = {record(at(2008, 6, 2, 3, 0, 0), 999)};  // fails: adds nothing
    dvr.failing = {3};
    dvr.records[9] = {record(at(2008, 6, 2, 9, 0, 0), 300, 3)};
    dvr.records[15] = {record(at(2008, 6, 2, 15, 0, 0), 400, 4)};

    const QueryResult result = query.run(sdk, account, request);

    std::vector<std::int32_t> all(16);
    for (int i = 0; i < 16; ++i) all[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(sdk.queriedChannels, all);
    EXPECT_EQ(query.channelCount(), 4);
    ASSERT_EQ(result.total, 4);
    const int expectedChannels[] = {2, 2, 10, 16};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].number, i);
        EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].channel, expectedChannels[i]);
        EXPECT_EQ(result.job->infos[static_cast<std::size_t>(i)]->description[0], i + 1);  // whole record copied
        EXPECT_EQ(result.job->infos[static_cast<std::size_t>(i)]->libraryFields[11], i + 1);
    }
    const FileInfo& job = *result.job;
    EXPECT_EQ(job.count, 4);
    EXPECT_EQ(job.selectedCount, 4);
    EXPECT_EQ(job.selectedSize, 1000);
    EXPECT_EQ(job.totalSize, 1000);
    EXPECT_EQ(job.done, std::vector<std::int32_t>(4, 0));
    EXPECT_EQ(job.selected, std::vector<std::int32_t>(4, 1));
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{1});
}

TEST_F(RecordQueryFixture, ChannelNamesAreCleanedAcrossTheWholeBufferThenConverted) {
    setName(dvr.names, 0, "Cam 1/Door");
    setName(dvr.names, 1, utf8ToCp936("大门:东-1"));
    // Bytes after a terminator are cleaned too; they are never part of a name.
    dvr.names.slot[2][10] = '&';
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    dvr.records[1] = {record(at(2008, 6, 2, 9, 5, 0), 1)};

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 2);
    EXPECT_EQ(result.rows[0].savePath, hostFolder() + "Cam_1_Door2008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(result.rows[1].savePath, hostFolder() + "大门_东_12008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(query.channelNames().slot[2][10], '_');
}

TEST_F(RecordQueryFixture, AFullSlotIsReadToItsEndAndNoFurther) {
    setName(dvr.names, 0, std::string(32, 'A'));
    setName(dvr.names, 1, "BBBB");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    request.channelChoice = 1;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1);
    EXPECT_EQ(result.rows[0].savePath, hostFolder() + std::string(32, 'A') + "2008年6月2日9时5分0秒.mpg");
}

TEST_F(RecordQueryFixture, HostTagAndChannelNameStayOneComponentInsideTheChosenFolder) {
    // After the nine-character cleaning a backslash and control characters are still left;
    // the address may carry separators.
    setName(dvr.names, 0, "a\\b\tc");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    request.address = "../../x/y";
    request.channelChoice = 1;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1);
    EXPECT_EQ(result.rows[0].savePath, request.outputDirectory + "______x_y/a_b_c2008年6月2日9时5分0秒.mpg");
    EXPECT_TRUE(std::filesystem::is_directory(request.outputDirectory + "______x_y"));
    EXPECT_EQ(hostTag("192.168.0.22"), "192_168_0_22");
}

TEST_F(RecordQueryFixture, PathsTakenAlreadyInTheJobGetACopyNumber) {
    // Empty names on channels 0 and 1, and two records of channel 0 in one second: the same
    // path three times. A record of another second keeps its path as it is.
    const SdkTime second = at(2008, 6, 2, 9, 5, 0);
    dvr.records[0] = {record(second, 1), record(second, 2), record(at(2008, 6, 2, 9, 5, 1), 3)};
    dvr.records[1] = {record(second, 4)};

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 4);
    const std::string stem = hostFolder() + "2008年6月2日9时5分0秒";
    EXPECT_EQ(result.job->names, (std::vector<std::string>{stem + ".mpg", stem + " (2).mpg",
                                                           hostFolder() + "2008年6月2日9时5分1秒.mpg",
                                                           stem + " (3).mpg"}));
}

TEST_F(RecordQueryFixture, ChannelNamesSurviveAQueryWhoseDvrWritesNone) {
    setName(dvr.names, 0, "Door");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    request.channelChoice = 1;
    query.run(sdk, account, request);

    dvr.writeNames = false;
    const QueryResult second = query.run(sdk, account, request);

    ASSERT_EQ(second.total, 1);
    EXPECT_EQ(second.rows[0].savePath, hostFolder() + "Door2008年6月2日9时5分0秒.mpg");
}

TEST_F(RecordQueryFixture, EmptyDirectoryStopsBeforeLogin) {
    request.outputDirectory.clear();
    const QueryResult result = query.run(sdk, account, request, [](const QueryResult&) { FAIL(); });
    EXPECT_EQ(result.outcome, QueryOutcome::NoDirectory);
    EXPECT_EQ(sdk.loginCount.load(), 0);
}

TEST_F(RecordQueryFixture, FailedLoginBuildsNoJobAndNeedsNoLogout) {
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{0}; };
    std::vector<std::string> traces;
    setDebugTraceSink([&](std::string_view text) { traces.emplace_back(text); });

    const QueryResult result = query.run(sdk, account, request, [](const QueryResult&) { FAIL(); });
    setDebugTraceSink({});

    EXPECT_EQ(result.outcome, QueryOutcome::LoginFailed);
    EXPECT_EQ(sdk.loginCount.load(), 1);
    EXPECT_EQ(result.job, nullptr);
    EXPECT_TRUE(sdk.logouts.empty());
    EXPECT_EQ(traces, (std::vector<std::string>{"CLIENT_LoginEx", "CLIENT_LoginEx in"}));
}

TEST_F(RecordQueryFixture, LoginUsesTheAccountAndTheLenientPort) {
    struct Case {
        const char* text;
        std::uint16_t port;
    } cases[] = {{"8000", 8000}, {"", 9901}, {"99x", 9901}, {" 37777", 37777}, {"37777 ", 9901}};
    for (const Case& c : cases) {
        request.portText = c.text;
        query.run(sdk, account, request);
        EXPECT_EQ(sdk.lastPort, c.port) << c.text;
    }
    EXPECT_EQ(sdk.lastAddress, "192.168.0.22");
    EXPECT_EQ(sdk.lastUser, "viewer");
    EXPECT_EQ(sdk.lastPassword, "secret");
}

TEST_F(RecordQueryFixture, CountIsReportedWithTheSessionOpenThenItLogsOut) {
    dvr.records[4] = {record(at(2008, 6, 2, 9, 5, 0), 1), record(at(2008, 6, 2, 9, 6, 0), 1)};
    std::vector<std::string> traces;
    setDebugTraceSink([&](std::string_view text) { traces.emplace_back(text); });
    int seenTotal = -1;
    std::size_t logoutsSeen = 99;

    query.run(sdk, account, request, [&](const QueryResult& result) {
        seenTotal = result.total;
        logoutsSeen = sdk.logouts.size();
    });
    setDebugTraceSink({});

    EXPECT_EQ(seenTotal, 2);
    EXPECT_EQ(logoutsSeen, 0u);
    EXPECT_EQ(sdk.logouts.size(), 1u);
    EXPECT_EQ(traces, (std::vector<std::string>{"CLIENT_LoginEx", "CLIENT_LoginEx in", "查询文件名", "查询文件名 完成"}));
    EXPECT_EQ(queryCountMessage(2), "查询个数:2");
}

TEST_F(RecordQueryFixture, NothingFoundGivesAnEmptyJob) {
    const QueryResult result = query.run(sdk, account, request);

    EXPECT_EQ(result.outcome, QueryOutcome::Done);
    EXPECT_EQ(result.total, 0);
    ASSERT_TRUE(result.job);
    EXPECT_EQ(result.job->count, 0);
    EXPECT_EQ(result.job->selectedCount, 0);
    EXPECT_FALSE(std::filesystem::exists(hostFolder()));
}

TEST_F(RecordQueryFixture, ACountBeyondTheBufferOfferedIsCutToIt) {
    sdk.onRecordFiles = [](std::int32_t channel, RecordFileInfo* out, std::int32_t capacity, std::int32_t* count) {
        for (int i = 0; i < capacity; ++i) out[i] = record(at(2008, 6, 2, 9, 0, 0), 1);
        *count = channel == 0 ? 5000 : -3;
        return 1;
    };
    const QueryResult result = query.run(sdk, account, request);
    EXPECT_EQ(result.total, kRecordsPerChannel);
}

TEST(WithTrailingSeparator, AddsTheSeparatorOnlyWhenMissing) {
    const std::string sep(pathSeparator());
    EXPECT_EQ(withTrailingSeparator("video"), "video" + sep);
    EXPECT_EQ(withTrailingSeparator(sep), sep);
    EXPECT_EQ(withTrailingSeparator("a" + sep), "a" + sep);
}
