/*
 * Tests RecordQuery::run end to end against a scripted fake SDK. Each test attaches a scripted
 * DVR's callbacks to the fake, fills a QueryRequest, runs the query, and checks the rows and
 * FileInfo job in the QueryResult, the folders made on disk and the calls the fake recorded.
 * ScriptedDvr answers each channel with a fixed list in one call. PagingDvr answers time-ranged
 * queries, so a channel's listing must be followed page by page. A fixture's RecordQuery object is
 * reused across the runs of one test, so state such as channel names read earlier carries from one
 * run to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <chrono>
#include <map>
#include <optional>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/DebugTrace.h"
#include "query/ChannelNames.h"
#include "query/LoginFailure.h"
#include "query/SavePaths.h"
#include "text/Cp936.h"
#include "query/RecordQuery.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Builds an SdkTime field by field in year-to-second order with no range check.
SdkTime at(int year, int month, int day, int hour, int minute, int second) {
    return SdkTime{year, month, day, hour, minute, second};
}

// Every record lasts ten minutes: end.minute is raised by 10 with no carry, so a start at 9:05:00
// ends at 9:15:00 but a start at minute 55 would end at minute 65. The tag goes into the first
// description byte and libraryFields[11], so a test can tell whether the whole record was copied,
// not just its times and size.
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

// Zeroes the slot first, so a short name is followed by zeros. Bytes past kSlotBytes are cut off
// with no terminator kept, which the full-slot tests rely on.
void setName(ChannelNameBuffer& names, int channel, std::string_view bytes) {
    std::memset(names.slot[channel], 0, ChannelNameBuffer::kSlotBytes);
    std::memcpy(names.slot[channel], bytes.data(), std::min<std::size_t>(bytes.size(), ChannelNameBuffer::kSlotBytes));
}

// A DVR whose channels hold fixed records; channels missing from the map find nothing, and
// channels in `failing` report records but say the call failed.
struct ScriptedDvr {
    // Keyed by the 0-based channel index the SDK is called with. Results report channels counted
    // from 1.
    std::map<int, std::vector<RecordFileInfo>> records;
    // Channels in this set still copy their records out and report a count of 5, but the call
    // returns 0.
    std::set<int> failing;
    ChannelNameBuffer names;
    // When false, the names callback leaves the caller's buffer as it was, which tests whether
    // earlier names are kept.
    bool writeNames = true;

    void attach(test::FakeSdk& sdk) {
        // Copies the whole name buffer, every slot at once.
        sdk.onChannelNames = [this](ChannelNameBuffer* out) {
            if (writeNames) *out = names;
        };
        sdk.onRecordFiles = [this](std::int32_t channel, RecordFileInfo* out, std::int32_t capacity,
                                   std::int32_t* count) -> std::int32_t {
            const auto found = records.find(channel);
            // An absent channel gives n = 0, so the loop below never reads through the end
            // iterator.
            const int n = found == records.end() ? 0 : static_cast<int>(found->second.size());
            // At most `capacity` records are written, but the count still reports all n records,
            // so the query has to clamp the count itself.
            for (int i = 0; i < std::min(n, capacity); ++i) out[i] = found->second[static_cast<std::size_t>(i)];
            *count = failing.count(channel) ? 5 : n;
            // A return of 0 is how the fake signals a failed call, whatever the count says.
            return failing.count(channel) ? 0 : 1;
        };
    }
};

// Each test gets a fresh fake, scripted DVR, temporary output folder and query. SetUp wires the
// DVR into the fake before any run.
struct RecordQueryFixture : ::testing::Test {
    test::FakeSdk sdk;
    ScriptedDvr dvr;
    LoginAccount account{"viewer", "secret"};
    test::TempFolder folder;
    QueryRequest request;
    RecordQuery query;

    void SetUp() override {
        dvr.attach(sdk);
        // The host's dots become underscores in the folder name, and port 9901 adds no suffix, as
        // hostFolder expects.
        request.dvr = {"192.168.0.22", 9901};
        request.start = at(2008, 6, 1, 0, 0, 0);
        request.end = at(2008, 6, 3, 0, 0, 0);
        // The output directory ends in '/', so paths are built by appending. One test removes that
        // last character.
        request.outputDirectory = folder.path() + "/";
    }

    // The folder that save paths are expected to start with: output directory, host tag, then the
    // platform separator.
    std::string hostFolder() const { return request.outputDirectory + "192_168_0_22" + std::string(pathSeparator()); }
};

}  // namespace

// The save path is the output folder, the host tag, the channel name with nothing between it and
// the start time, then ".mpg". The job's names list mirrors the row path, and the host folder is
// created once a row exists.
TEST_F(RecordQueryFixture, SavePathIsFolderHostTagChannelNameAndStartTime) {
    setName(dvr.names, 0, "Door");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1024)};
    // Choice 1 means SDK channel index 0, whose slot holds "Door".
    request.channelChoice = 1;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.outcome, QueryOutcome::Done);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].savePath, hostFolder() + "Door2008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(result.job->names, std::vector<std::string>{result.rows[0].savePath});
    EXPECT_TRUE(std::filesystem::is_directory(hostFolder()));
}

// Choice 3 queries only SDK index 2. Both of its rows report channel 3 and take slot 2's name
// ("Gate"), not slot 1's, even though slot 1 has records too.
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
    // The second row keeps its list order, and its start text writes each date and time field
    // without zero padding.
    EXPECT_EQ(result.rows[1].startText, "2008年6月2日3时0分0秒");
    EXPECT_EQ(result.rows[1].sizeKb, 30);
}

// With channelChoice left at the request's default, all 16 indices 0 to 15 are queried, although
// the device says it has 4. Records sit on indices 1, 3, 9 and 15, and index 3 fails.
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
    // The reported count is kept by the query and read back through channelCount().
    EXPECT_EQ(query.channelCount(), 4);
    ASSERT_EQ(result.total, 4);
    // Worked example: index 1 gives two rows for channel 2, index 9 gives channel 10 and index 15
    // gives channel 16. Index 3 failed, so it adds no row.
    const int expectedChannels[] = {2, 2, 10, 16};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].number, i);
        EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].channel, expectedChannels[i]);
        // Tags 1 to 4 were given in list order, so row i carries tag i + 1 in both of its copied
        // bytes.
        EXPECT_EQ(result.job->infos[static_cast<std::size_t>(i)]->description[0], i + 1);  // whole record copied
        EXPECT_EQ(result.job->infos[static_cast<std::size_t>(i)]->libraryFields[11], i + 1);
    }
    const FileInfo& job = *result.job;
    EXPECT_EQ(job.count, 4);
    EXPECT_EQ(job.selectedCount, 4);
    // Sizes 100 + 200 + 300 + 400 = 1000 KB. Every row starts selected, so the selected and total
    // sizes agree.
    EXPECT_EQ(job.selectedSize, 1000);
    EXPECT_EQ(job.totalSize, 1000);
    EXPECT_EQ(job.done, std::vector<std::int32_t>(4, 0));
    EXPECT_EQ(job.selected, std::vector<std::int32_t>(4, 1));
    // Exactly one logout, for handle 1, follows the listing.
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{1});
    EXPECT_EQ(result.failedChannels, std::vector<int>{4});  // 1-based, as the user counts them
    EXPECT_TRUE(result.truncatedChannels.empty());
}

// "All" on a DVR with more than sixteen channels asks every channel its login reports; one
// channel beyond them is asked on its own, and a channel the DVR does not have is a failed
// listing, never an empty one.
TEST_F(RecordQueryFixture, AllChannelsOfALargerDvrAreQueriedAndAChannelItLacksIsSaidToFail) {
    // The device now reports 64 channels. Records are placed on user channels 1, 16, 17, 32 and
    // 64, and each hour is channel % 24 so that times stay valid.
    sdk.deviceChannelCount = 64;
    for (const int channel : {1, 16, 17, 32, 64})
        dvr.records[channel - 1] = {record(at(2008, 6, 2, channel % 24, 0, 0), channel)};
    // Index 40 is the user's channel 41, which shows up in failedChannels and in the job's
    // unlistedChannels.
    dvr.failing = {40};

    const QueryResult all = query.run(sdk, account, request);

    ASSERT_EQ(sdk.queriedChannels.size(), 64u);
    // With 64 reported, every index up to 63 is asked, in order.
    EXPECT_EQ(sdk.queriedChannels.back(), 63);
    EXPECT_EQ(all.deviceChannels, 64);
    std::vector<int> channels;
    for (const QueryRow& row : all.rows) channels.push_back(row.channel);
    EXPECT_EQ(channels, (std::vector<int>{1, 16, 17, 32, 64}));
    EXPECT_EQ(all.failedChannels, std::vector<int>{41});
    // The job remembers what its listing lacks, for the task made from it.
    EXPECT_EQ(all.job->unlistedChannels, std::vector<int>{41});

    // The fake's list of queried channels is cleared so that the next run's calls can be checked
    // alone.
    sdk.queriedChannels.clear();
    // A single choice of 64 asks only index 63.
    request.channelChoice = 64;
    EXPECT_EQ(query.run(sdk, account, request).total, 1);
    EXPECT_EQ(sdk.queriedChannels, std::vector<std::int32_t>{63});

    // Once the device reports 16, channel 64 lies beyond it. It is not queried at all but counted
    // as failed, so complete() is false.
    sdk.deviceChannelCount = 16;
    sdk.queriedChannels.clear();
    const QueryResult missing = query.run(sdk, account, request);
    EXPECT_TRUE(sdk.queriedChannels.empty());
    EXPECT_EQ(missing.total, 0);
    EXPECT_EQ(missing.failedChannels, std::vector<int>{64});
    EXPECT_FALSE(missing.complete());
}

// The space and '/' in slot 0, and ':' and '-' in the decoded slot 1, each become '_'. Slot 1 is
// stored in code page 936 and decoded before cleaning.
TEST_F(RecordQueryFixture, ChannelNamesAreConvertedThenCleaned) {
    setName(dvr.names, 0, "Cam 1/Door");
    setName(dvr.names, 1, utf8ToCp936("大门:东-1"));
    // A stray byte in slot 2 checks that cleaning works on a copy, not on the buffer the library
    // filled.
    dvr.names.slot[2][10] = '&';
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    dvr.records[1] = {record(at(2008, 6, 2, 9, 5, 0), 1)};

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 2);
    EXPECT_EQ(result.rows[0].savePath, hostFolder() + "Cam_1_Door2008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(result.rows[1].savePath, hostFolder() + "大门_东_12008年6月2日9时5分0秒.mpg");
    // The buffer stays as the library wrote it: its bytes are not characters until decoded.
    EXPECT_EQ(query.channelNames().slot[2][10], '&');
}

// In code page 936 the second byte of many Chinese characters is an ASCII byte that the name
// clean-ups replace ('@' here, '\\' and '|' for Windows paths). Every such character must reach
// the saved file name whole: 花園門口 is saved as 花園門口, never as 花坃門口.
TEST_F(RecordQueryFixture, ChineseChannelNamesWhoseSecondByteIsACleanedCharacterSurviveWhole) {
    // Collects every two-byte code page 936 character whose trail byte is '@', '\\' or '|', over
    // the lead bytes 0x81 to 0xFE: 126 leads times 3 trails gives 378 pairs before skipping.
    std::vector<std::string> characters;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (const char trail : {'@', '\\', '|'}) {
            const std::string pair{static_cast<char>(lead), trail};
            const std::string decoded = cp936ToUtf8(pair);
            // Unassigned pairs do not come back as themselves: not names a DVR gives.
            if (decoded.find("\xEF\xBF\xBD") != std::string::npos || utf8ToCp936(decoded) != pair) continue;
            characters.push_back(decoded);
        }
    ASSERT_GT(characters.size(), 300u);  // all but a few of the 378 pairs are characters

    // Choice 0 lists every channel, so each round checks kQueryChannels names at once.
    request.channelChoice = 0;
    // Each character is two bytes, so 15 of them fill 30 of a slot's 32 bytes and leave room for
    // zeros.
    constexpr std::size_t kPerSlot = 15;  // 30 bytes of a 32-byte slot, with a terminator
    // Each round uses 15 × kQueryChannels characters, 15 per channel, until the list runs out.
    for (std::size_t first = 0; first < characters.size(); first += kPerSlot * kQueryChannels) {
        std::vector<std::string> expected;
        for (int channel = 0; channel < kQueryChannels; ++channel) {
            std::string name;
            for (std::size_t i = first + kPerSlot * static_cast<std::size_t>(channel);
                 i < std::min(characters.size(), first + kPerSlot * static_cast<std::size_t>(channel + 1)); ++i)
                name += characters[i];
            if (name.empty()) name = "spare" + std::to_string(channel);
            setName(dvr.names, channel, utf8ToCp936(name));
            dvr.records[channel] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
            expected.push_back(name);
        }

        const QueryResult result = query.run(sdk, account, request);

        ASSERT_EQ(result.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // channelName must decode the raw slot back to the exact name written, and the save
            // path must hold that name unchanged.
            EXPECT_EQ(channelName(sdk, query.channelNames(), static_cast<int>(i)), expected[i]);
            EXPECT_EQ(result.rows[i].savePath, hostFolder() + expected[i] + "2008年6月2日9时5分0秒.mpg");
        }
    }
}

// Thirty-two 'A's fill slot 0 with no zero byte. Slot 1 holds "BBBB" so that reading past the end
// of slot 0 would show in the path. Only channel 1 is queried.
TEST_F(RecordQueryFixture, AFullSlotIsReadToItsEndAndNoFurther) {
    setName(dvr.names, 0, std::string(32, 'A'));
    setName(dvr.names, 1, "BBBB");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    request.channelChoice = 1;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1);
    EXPECT_EQ(result.rows[0].savePath, hostFolder() + std::string(32, 'A') + "2008年6月2日9时5分0秒.mpg");
}

// A name of 33 bytes in code page 936 fills its slot with the first half of its last
// character: the file is named after the whole characters, and nothing in its path is one a
// code page 936 system cannot hold. Bytes that decode to nothing inside a name become '_'.
TEST_F(RecordQueryFixture, AFullSlotEndingInHalfACharacterNamesTheFileByTheWholeOnes) {
    // One ASCII byte plus 16 two-byte characters is 33 bytes. setName keeps 32, so the slot ends
    // with the lead byte of the sixteenth character alone. The expected name keeps 'A' and the
    // first 15 characters.
    setName(dvr.names, 0, utf8ToCp936("A一二三四五六七八九十一二三四五六"));
    // The lone 0xFF byte inside the name becomes '_', giving "Ya_rd".
    setName(dvr.names, 1, "Ya\xFFrd");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    dvr.records[1] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    request.channelChoice = 0;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 2);
    EXPECT_EQ(result.rows[0].savePath, hostFolder() + "A一二三四五六七八九十一二三四五2008年6月2日9时5分0秒.mpg");
    EXPECT_EQ(result.rows[1].savePath, hostFolder() + "Ya_rd2008年6月2日9时5分0秒.mpg");
    // charactersNotInCp936 must find nothing in either path, so both can be written on a code page
    // 936 system.
    for (const auto& row : result.rows) EXPECT_TRUE(charactersNotInCp936(row.savePath).empty()) << row.savePath;
}

TEST_F(RecordQueryFixture, HostTagAndChannelNameStayOneComponentInsideTheChosenFolder) {
    // After the nine-character cleaning a backslash and control characters are still left;
    // the address may carry separators.
    setName(dvr.names, 0, "a\\b\tc");
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    // "../../x/y" becomes "______x_y": each of the four dots and three slashes becomes '_', so the
    // host folder stays one component under the chosen folder.
    request.dvr.host = "../../x/y";
    request.channelChoice = 1;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1);
    EXPECT_EQ(result.rows[0].savePath,
              request.outputDirectory + "______x_y" + std::string(pathSeparator()) + "a_b_c2008年6月2日9时5分0秒.mpg");
    EXPECT_TRUE(std::filesystem::is_directory(request.outputDirectory + "______x_y"));
    // The host tag alone swaps dots for underscores.
    EXPECT_EQ(hostTag("192.168.0.22"), "192_168_0_22");
}

TEST_F(RecordQueryFixture, ClashingRecordingsAreNamedByChannelThenByEndAndSize) {
    // Empty names on channels 1 and 2 and two recordings of channel 1 in one second: four
    // recordings, three of them alike by name and start. A recording of another second keeps
    // its classic name.
    const SdkTime second = at(2008, 6, 2, 9, 5, 0);
    // Channel 1 has 1 KB and 2 KB recordings in the same second and a 3 KB one a second later.
    // Channel 2 has a 4 KB one in that same first second, and no names are set.
    dvr.records[0] = {record(second, 1), record(second, 2), record(at(2008, 6, 2, 9, 5, 1), 3)};
    dvr.records[1] = {record(second, 4)};

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 4);
    const std::string stem = hostFolder() + "2008年6月2日9时5分0秒";
    // The two channel 1 clashes share channel and start, so they also carry " ch1 ", the end time
    // after the marker and the size. Channel 2's clash needs only " ch2". The 9:05:01 recording
    // stays plain.
    const std::vector<std::string> expected{stem + " ch1 至2008年6月2日9时15分0秒 1KB.mpg",
                                            stem + " ch1 至2008年6月2日9时15分0秒 2KB.mpg",
                                            hostFolder() + "2008年6月2日9时5分1秒.mpg", stem + " ch2.mpg"};
    EXPECT_EQ(result.job->names, expected);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(result.rows[i].savePath, expected[i]);
    // Sync moves a recording to its fully qualified name when a ledger gave its name away.
    EXPECT_EQ(result.rows[0].fullyQualifiedSavePath, expected[0]);
    // The fully qualified form always carries channel, end time and size, even for a row that kept
    // the plain name. For a row already fully named, it equals the save path.
    EXPECT_EQ(result.rows[2].fullyQualifiedSavePath, hostFolder() + "2008年6月2日9时5分1秒 ch1 至2008年6月2日9时15分1秒 3KB.mpg");
    EXPECT_EQ(result.rows[3].fullyQualifiedSavePath, stem + " ch2 至2008年6月2日9时15分0秒 4KB.mpg");
    // The job alone gives the same, whatever detail its names have.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(fullyQualifiedSavePath(*result.job, i), result.rows[i].fullyQualifiedSavePath) << i;

    // Channel 2 alone clashes with nothing: its recording gets the classic name.
    request.channelChoice = 2;
    // The fixture's query is run again, now with channel 2 alone. Its one recording has no other
    // recording to clash with, so its name is the plain stem.
    const QueryResult alone = query.run(sdk, account, request);
    ASSERT_EQ(alone.total, 1);
    EXPECT_EQ(alone.job->names[0], stem + ".mpg");
}

// Port 9902 is added to the host tag as "_9902", while the fixture's 9901 adds nothing. The port
// also reaches the login.
TEST_F(RecordQueryFixture, ADvrOnAnotherPortHasAFolderOfItsOwn) {
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    request.channelChoice = 1;
    request.dvr.port = 9902;

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1);
    const std::string folder = request.outputDirectory + "192_168_0_22_9902";
    EXPECT_EQ(result.rows[0].savePath, folder + std::string(pathSeparator()) + "2008年6月2日9时5分0秒.mpg");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(sdk.lastPort, 9902);
}

TEST_F(RecordQueryFixture, AFolderWithoutItsTrailingSeparatorHoldsTheHostFolder) {
    dvr.records[0] = {record(at(2008, 6, 2, 9, 5, 0), 1)};
    request.channelChoice = 1;
    // The trailing '/' is removed, and the query is expected to add the platform separator itself.
    request.outputDirectory.pop_back();  // typed, or stored, without it
    const std::string withSeparator = request.outputDirectory + std::string(pathSeparator());

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1);
    EXPECT_EQ(result.rows[0].savePath, withSeparator + "192_168_0_22" +
                                           std::string(pathSeparator()) + "2008年6月2日9时5分0秒.mpg");
    // The job stores the output folder with the separator added.
    EXPECT_EQ(result.job->outputFolder, withSeparator);
    EXPECT_TRUE(std::filesystem::is_directory(withSeparator + "192_168_0_22"));
}

// The first run reads "Door". On the second run the DVR writes no names, and the query reuses the
// buffer it kept, so the path is the same.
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

// An empty output directory ends the run before any login, and the result callback must not be
// called.
TEST_F(RecordQueryFixture, EmptyDirectoryStopsBeforeLogin) {
    request.outputDirectory.clear();
    const QueryResult result = query.run(sdk, account, request, [](const QueryResult&) { FAIL(); });
    EXPECT_EQ(result.outcome, QueryOutcome::NoDirectory);
    EXPECT_EQ(sdk.loginCount.load(), 0);
}

TEST_F(RecordQueryFixture, FailedLoginBuildsNoJobAndNeedsNoLogout) {
    // A login returning handle 0 counts as failed.
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{0}; };
    std::vector<std::string> traces;
    // Debug traces are captured and the sink is reset afterwards, so later tests do not write into
    // this vector.
    setDebugTraceSink([&](std::string_view text) { traces.emplace_back(text); });

    const QueryResult result = query.run(sdk, account, request, [](const QueryResult&) { FAIL(); });
    setDebugTraceSink({});

    EXPECT_EQ(result.outcome, QueryOutcome::LoginFailed);
    EXPECT_EQ(sdk.loginCount.load(), 1);
    EXPECT_EQ(result.job, nullptr);
    EXPECT_TRUE(sdk.logouts.empty());
    // Only the two login traces appear. No listing trace follows a failed login.
    EXPECT_EQ(traces, (std::vector<std::string>{"CLIENT_LoginEx", "CLIENT_LoginEx in"}));
}

// A library that never returns from a login must not hold a query (the dialog's, a sync's
// listing) for ever: it is given up as the DVR not answering, and a session the library opens
// after all is closed on the login's own thread.
TEST_F(RecordQueryFixture, ALoginThatDoesNotReturnIsGivenUpAsNotAnsweringAndItsLateSessionClosed) {
    // The fake login blocks on this condition until the test sets `open`, standing in for a
    // library login that does not return.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> loggedOut{false};
    std::thread::id loginThread, logoutThread;
    sdk.onLogin = [&](const char*, std::uint16_t) {
        loginThread = std::this_thread::get_id();
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
        return SdkHandle{31};
    };
    sdk.onLogout = [&](SdkHandle) {
        logoutThread = std::this_thread::get_id();
        loggedOut = true;
    };
    // A query with a 200 ms login limit instead of the default one.
    RecordQuery givingUp(std::chrono::milliseconds(200));

    const auto started = std::chrono::steady_clock::now();
    const QueryResult result = givingUp.run(sdk, account, request, [](const QueryResult&) { FAIL(); });
    // The 5 s bound checks that run returned without waiting for the blocked login.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    EXPECT_EQ(result.outcome, QueryOutcome::LoginFailed);
    EXPECT_TRUE(result.loginGivenUp);
    EXPECT_EQ(result.loginFailure.problem, LoginProblem::NoAnswer);
    EXPECT_EQ(result.job, nullptr);
    EXPECT_EQ(loginFailureReason(sdk.loginErrors(), result), "the DVR is not answering (the login did not return)");
    // No logout yet: the login has not returned a handle to close.
    EXPECT_FALSE(loggedOut);

    {
        // Sets `open` under the lock so the waiting login sees it after notify_all, then returns
        // handle 31.
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    // Polls for up to 5 s for the late logout, which runs on the login's thread, not the test's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!loggedOut && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(loggedOut);
    EXPECT_EQ(sdk.logouts, std::vector<SdkHandle>{31});
    // The session is closed on the same thread that made the login.
    EXPECT_EQ(logoutThread, loginThread);
    // A query given up at login lists no channel.
    EXPECT_TRUE(sdk.queriedChannels.empty());
}

// A login that returns within the limit is the query's as before: its reason is the code's.
TEST_F(RecordQueryFixture, AFailedLoginThatReturnedIsReportedByItsCode) {
    sdk.onLogin = [](const char*, std::uint16_t) { return SdkHandle{0}; };
    // Handle 0 with error code 7: with unknown library errors, the reason is just the code.
    sdk.loginErrorCode = 7;
    const QueryResult result = query.run(sdk, account, request);
    ASSERT_EQ(result.outcome, QueryOutcome::LoginFailed);
    EXPECT_FALSE(result.loginGivenUp);
    EXPECT_EQ(result.loginError, 7);
    EXPECT_EQ(loginFailureReason(unknownLibraryLoginErrors(), result), "error code 7");
}

TEST_F(RecordQueryFixture, LoginUsesTheAccountAndThePort) {
    // Ports 8000, 1 and 65535 are each passed through unchanged, including both ends of the 16-bit
    // range.
    for (const std::uint16_t port : {std::uint16_t{8000}, std::uint16_t{1}, std::uint16_t{65535}}) {
        request.dvr.port = port;
        query.run(sdk, account, request);
        EXPECT_EQ(sdk.lastPort, port);
    }
    EXPECT_EQ(sdk.lastAddress, "192.168.0.22");
    EXPECT_EQ(sdk.lastUser, "viewer");
    EXPECT_EQ(sdk.lastPassword, "secret");
}

// Index 4 holds two recordings. The callback records the total and the logout count while it runs.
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
    // Inside the callback no logout has happened yet. Afterwards there is exactly one, so the
    // callback runs with the session still open.
    EXPECT_EQ(logoutsSeen, 0u);
    EXPECT_EQ(sdk.logouts.size(), 1u);
    EXPECT_EQ(traces, (std::vector<std::string>{"CLIENT_LoginEx", "CLIENT_LoginEx in", "查询文件名", "查询文件名 完成"}));
    // The count message puts the number right after the colon with no space.
    EXPECT_EQ(queryCountMessage(2), "查询个数:2");
}

// Nothing found still yields a job, with zero counts, and no host folder is created because no row
// needs one.
TEST_F(RecordQueryFixture, NothingFoundGivesAnEmptyJob) {
    const QueryResult result = query.run(sdk, account, request);

    EXPECT_EQ(result.outcome, QueryOutcome::Done);
    EXPECT_EQ(result.total, 0);
    ASSERT_TRUE(result.job);
    EXPECT_EQ(result.job->count, 0);
    EXPECT_EQ(result.job->selectedCount, 0);
    EXPECT_FALSE(std::filesystem::exists(hostFolder()));
}

// Channel index 0 claims 5000 records and every other channel claims -3. The claim is clamped to
// the buffer for index 0, and the negative counts add nothing, so the total equals
// kRecordsPerChannel.
TEST_F(RecordQueryFixture, ACountBeyondTheBufferOfferedIsCutToIt) {
    sdk.onRecordFiles = [](std::int32_t channel, RecordFileInfo* out, std::int32_t capacity, std::int32_t* count) {
        for (int i = 0; i < capacity; ++i) out[i] = record(at(2008, 6, 2, 9, 0, 0), 1);
        *count = channel == 0 ? 5000 : -3;
        return 1;
    };
    const QueryResult result = query.run(sdk, account, request);
    EXPECT_EQ(result.total, kRecordsPerChannel);
}

namespace {

// Counts days since 1970-01-01 through sys_days, times 86400, plus the time of day. This puts
// SdkTime values on one scale for overlap tests and worked starts.
std::int64_t secondsOf(const SdkTime& time) {
    using namespace std::chrono;
    const sys_days day = year{time.year} / month{static_cast<unsigned>(time.month)} / static_cast<unsigned>(time.day);
    return day.time_since_epoch().count() * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

// The reverse of secondsOf: the whole days become a calendar date and the remainder becomes hour,
// minute and second.
SdkTime timeAt(std::int64_t seconds) {
    using namespace std::chrono;
    const auto days = sys_days{std::chrono::days{seconds / 86400}};
    const year_month_day date{days};
    const auto inDay = static_cast<int>(seconds % 86400);
    return SdkTime{static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                   static_cast<int>(static_cast<unsigned>(date.day())), inDay / 3600, inDay / 60 % 60, inDay % 60};
}

// A DVR that answers as ours do: the recordings that overlap [start, end], ordered by start,
// as many as the buffer holds. Each answer stamps its number into the library's bytes, so the
// same recording differs between pages where only the library writes.
struct PagingDvr {
    // Must stay sorted by start, since answers are taken in vector order up to capacity.
    std::vector<RecordFileInfo> recordings;  // sorted by start
    // Counts every call, including one made to fail, and each answer is stamped with this number.
    int answers = 0;
    // When set, the call with this 0-based number returns 0 and writes nothing.
    std::optional<int> failOnAnswer;  // 0-based

    void add(std::int64_t start, std::int64_t length, std::int32_t sizeKb) {
        RecordFileInfo r;
        r.start = timeAt(start);
        // A recording ends `length` seconds after its start.
        r.end = timeAt(start + length);
        r.size = sizeKb;
        recordings.push_back(r);
    }

    void attach(test::FakeSdk& sdk) {
        sdk.onRecordQuery = [this](std::int32_t, const SdkTime& from, const SdkTime& to, RecordFileInfo* out,
                                   std::int32_t capacity, std::int32_t* count) -> std::int32_t {
            // The number is taken before the failure check, so a failed call still uses up its
            // number.
            const int answer = answers++;
            if (failOnAnswer && *failOnAnswer == answer) return 0;
            int n = 0;
            for (const RecordFileInfo& r : recordings) {
                // Stops at capacity, like a real buffer, which makes a full answer possible.
                if (n == capacity) break;
                // A recording overlaps when it starts no later than `to` and ends no earlier than
                // `from`. So a page that asks from a last start brings that recording again, along
                // with longer ones still running.
                if (secondsOf(r.start) <= secondsOf(to) && secondsOf(r.end) >= secondsOf(from)) {
                    out[n] = r;
                    // The same recording on two pages differs in these bytes, which shows which
                    // copy was kept.
                    out[n].description[0] = static_cast<std::uint8_t>(answer);
                    out[n].libraryFields[0] = static_cast<std::uint8_t>(answer);
                    ++n;
                }
            }
            *count = n;
            return 1;
        };
    }
};

// Start seconds of the job's records in job order, for comparing with expected lists.
std::vector<std::int64_t> startsOf(const QueryResult& result) {
    std::vector<std::int64_t> starts;
    for (const auto& info : result.job->infos) starts.push_back(secondsOf(info->start));
    return starts;
}

struct PagedQuery : RecordQueryFixture {
    PagingDvr paging;
    // The start of 2008-06-01 in seconds. Recordings are placed relative to it.
    const std::int64_t first = secondsOf(at(2008, 6, 1, 0, 0, 0));

    void SetUp() override {
        RecordQueryFixture::SetUp();
        paging.attach(sdk);
        // Choice 3 is SDK index 2. The end moves to June 30 so every scripted recording falls
        // inside the range.
        request.channelChoice = 3;
        request.end = at(2008, 6, 30, 0, 0, 0);
    }
};

}  // namespace

TEST_F(PagedQuery, AFullAnswerIsFollowedFromTheLastStartUntilAnAnswerIsNotFull) {
    // 2500 recordings, one a minute, each 30 s long, with sizes 100 + i.
    for (int i = 0; i < 2500; ++i) paging.add(first + i * 60, 30, 100 + i);

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 2500);
    EXPECT_TRUE(result.complete());
    // Same channel, same buffer, only the start time moves: to the last start of each full page.
    ASSERT_EQ(sdk.queriedStarts.size(), 3u);
    EXPECT_EQ(sdk.queriedChannels, std::vector<std::int32_t>(3, 2));
    // Every page uses the same buffer size in bytes.
    EXPECT_EQ(sdk.queriedBufferBytes, std::vector<std::int32_t>(3, 196000));
    EXPECT_EQ(secondsOf(sdk.queriedStarts[0]), secondsOf(request.start));
    // Worked example: page one holds records 0 to 999 and is full, so page two asks from record
    // 999's start. It returns 999 to 1998, full again, so page three asks from 1998 and gets 502
    // records. That page is not full, so the listing stops. Repeats are dropped, leaving 2500.
    EXPECT_EQ(secondsOf(sdk.queriedStarts[1]), first + 999 * 60);
    EXPECT_EQ(secondsOf(sdk.queriedStarts[2]), first + 1998 * 60);
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 2500; ++i) expected.push_back(first + i * 60);
    EXPECT_EQ(startsOf(result), expected);
    for (int i = 0; i < 2500; ++i) {
        EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].number, i);
        EXPECT_EQ(result.rows[static_cast<std::size_t>(i)].channel, 3);
    }
    EXPECT_EQ(result.job->count, 2500);
    // Distinct starts give 2500 distinct save paths, so no clash naming is needed.
    std::set<std::string> paths(result.job->names.begin(), result.job->names.end());
    EXPECT_EQ(paths.size(), 2500u);
}

TEST_F(PagedQuery, RecordingsThatStraddleAPageBoundaryAppearOnceAsFirstListed) {
    // Long recordings overlap the page boundary: they run on past the last start of page one,
    // so page two brings them again, with other library bytes.
    for (int i = 0; i < 1200; ++i) paging.add(first + i * 60, i >= 990 && i < 1000 ? 3600 : 30, 7);

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1200);
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 1200; ++i) expected.push_back(first + i * 60);
    EXPECT_EQ(startsOf(result), expected);
    // Record 995 was listed by answers 0 and 1, and the first copy, stamped 0, is kept.
    EXPECT_EQ(result.job->infos[995]->description[0], 0);   // the copy from the first answer
    EXPECT_EQ(result.job->infos[1100]->description[0], 1);  // first seen on the second
    // 1200 × 7 = 8400 KB: the repeated recordings are counted once.
    EXPECT_EQ(result.job->totalSize, 1200 * 7);
}

TEST_F(PagedQuery, SameTimesButAnotherSizeIsAnotherRecording) {
    for (int i = 0; i < 1000; ++i) paging.add(first + i * 60, 30, 5);
    // Appended last, it keeps the vector sorted. Page one (0 to 999) is full, page two returns
    // record 999 and this one. Only this one is new, because its size differs.
    paging.add(first + 999 * 60, 30, 6);  // starts with the last of page one; only its size differs

    const QueryResult result = query.run(sdk, account, request);

    ASSERT_EQ(result.total, 1001);
    EXPECT_EQ(result.job->infos[1000]->size, 6);
}

TEST_F(PagedQuery, ALaterPageThatFailsKeepsTheEarlierPagesAndNamesTheChannel) {
    for (int i = 0; i < 1500; ++i) paging.add(first + i * 60, 30, 1);
    // The second call (number 1) fails: the 1000 rows of page one stay, and channel 3 is reported
    // as failed.
    paging.failOnAnswer = 1;

    const QueryResult result = query.run(sdk, account, request);

    EXPECT_EQ(result.total, 1000);
    EXPECT_EQ(result.failedChannels, std::vector<int>{3});
    EXPECT_FALSE(result.complete());
}

TEST_F(PagedQuery, ADvrThatRepeatsAFullPageStopsWithTheChannelNamedTruncated) {
    // 1001 recordings start in the same second: asking from there brings the same 1000 again.
    for (int i = 0; i < 1001; ++i) paging.add(first, 30, 100 + i);

    const QueryResult result = query.run(sdk, account, request);

    EXPECT_EQ(result.total, 1000);
    EXPECT_EQ(sdk.queriedStarts.size(), 2u);
    EXPECT_EQ(result.truncatedChannels, std::vector<int>{3});
    EXPECT_NE(truncatedListingMessage(result).find("3通道"), std::string::npos);
}

TEST_F(PagedQuery, ThePageCapEndsAChannelThatNeverStopsAndTheNextChannelIsStillListed) {
    // Every channel is listed. The script gives index 0 a full page on every call, index 1 one
    // record and the rest none.
    request.channelChoice = 0;
    sdk.onRecordQuery = [](std::int32_t channel, const SdkTime& from, const SdkTime&, RecordFileInfo* out,
                           std::int32_t capacity, std::int32_t* count) -> std::int32_t {
        // Channel 1 always has 1000 more recordings after the start asked for.
        *count = channel == 0 ? capacity : channel == 1 ? 1 : 0;
        for (int i = 0; i < *count; ++i) {
            out[i] = RecordFileInfo{};
            // Starts fall 1 s apart after `from`, so every page is new and only the page cap ends
            // index 0.
            out[i].start = timeAt(secondsOf(from) + i + 1);
            out[i].end = out[i].start;
            out[i].size = 1;
        }
        return 1;
    };

    const QueryResult result = query.run(sdk, account, request);

    // Index 0 gives kMaxPagesPerChannel full pages, plus one record from index 1, which is still
    // listed after the cap.
    EXPECT_EQ(result.total, kMaxPagesPerChannel * kRecordsPerChannel + 1);
    EXPECT_EQ(result.truncatedChannels, std::vector<int>{1});
    EXPECT_EQ(result.rows.back().channel, 2);
    EXPECT_EQ(std::count(sdk.queriedChannels.begin(), sdk.queriedChannels.end(), 0), kMaxPagesPerChannel);
    // A result with no truncated channels gives an empty message.
    EXPECT_TRUE(truncatedListingMessage(QueryResult{QueryOutcome::Done, nullptr, {}, 0, 0, {}, false, {}, {}}).empty());
}

// The separator is added only when the text does not already end in one. A lone separator is left
// as it is.
TEST(WithTrailingSeparator, AddsTheSeparatorOnlyWhenMissing) {
    const std::string sep(pathSeparator());
    EXPECT_EQ(withTrailingSeparator("video"), "video" + sep);
    EXPECT_EQ(withTrailingSeparator(sep), sep);
    EXPECT_EQ(withTrailingSeparator("a" + sep), "a" + sep);
}
