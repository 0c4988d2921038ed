#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "query/RememberedTasks.h"
#include "tests/support/ListedRecording.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

RecordFileInfo listed(int hour, std::int32_t sizeKb) { return test::recordingAt(hour, sizeKb); }

// A fresh listing as the query builds it: every file selected. The KB totals are left at 0:
// one case lists a size as large as an int holds, and what is remembered does not read them.
FileInfo listing(const std::vector<std::pair<int, RecordFileInfo>>& channelsAndRecords) {
    FileInfo job;
    for (const auto& [channel, record] : channelsAndRecords) {
        job.infos.push_back(std::make_unique<RecordFileInfo>(record));
        job.channels.push_back(channel);
        job.names.push_back("/out/127_0_0_1/" + std::to_string(channel) + "-" + std::to_string(record.start.hour) + ".mpg");
        job.done.push_back(0);
        job.selected.push_back(1);
        job.count += 1;
        job.selectedCount += 1;
    }
    return job;
}

QueryRequest query() {
    return {{"127.0.0.1", 9905}, 3, {2008, 6, 2, 0, 0, 0}, {2008, 6, 2, 23, 59, 59}, "/out/视频/"};
}

}  // namespace

TEST(RememberedTasks, ATaskKeepsItsQueryAndOnlyTheSelectedFiles) {
    FileInfo job = listing({{3, listed(1, 2048)}, {3, listed(2, 1000)}, {3, listed(3, 7)}});
    job.selected[1] = 0;

    const RememberedTask task = rememberTask(query(), "3", job);

    EXPECT_EQ(task.query, query());
    EXPECT_EQ(task.channelText, "3");
    ASSERT_EQ(task.recordings.size(), 2u);
    EXPECT_EQ(task.recordings[0], (RememberedRecording{3, listed(1, 0).start, listed(1, 0).end, 2048, job.names[0]}));
    EXPECT_EQ(task.recordings[1].savePath, job.names[2]);
    EXPECT_EQ(task.recordings[1].sizeKb, 7);
}

// Texts, times no calendar has (a DVR may list such a recording) and an empty list survive.
TEST(RememberedTasks, JsonGivesBackWhatWasWritten) {
    RememberedTask first = rememberTask(query(), "全", listing({{1, listed(1, 5)}, {16, listed(23, 2147483647)}}));
    first.recordings[0].start = {0, 0, 0, 25, -1, 61};
    RememberedTask second = first;
    second.query.dvr = {"fe80::1", 65535};
    second.recordings.clear();
    const std::vector<RememberedTask> tasks{first, second};

    EXPECT_EQ(parseRememberedTasks(rememberedTasksJson(tasks)), tasks);
    EXPECT_TRUE(parseRememberedTasks(rememberedTasksJson({})).empty());
}

TEST(RememberedTasks, AnythingElseIsRefused) {
    const std::string good = rememberedTasksJson({rememberTask(query(), "3", listing({{3, listed(1, 5)}}))});
    const std::string cases[] = {
        "",
        "not json",
        good.substr(0, good.size() / 2),                  // cut short by a crash of another writer
        "[]",
        R"({"tasks": []})",                               // no version
        R"({"version": 2, "tasks": []})",                 // a later program's
        R"({"version": "1", "tasks": []})",
        R"({"version": 1})",
        R"({"version": 1, "tasks": [{"address": "127.0.0.1"}]})",
        R"({"version": 1, "tasks": 5})",
    };
    // A port no DVR can have is reported with the port, not replaced by another.
    std::string portText = good;
    portText.replace(portText.find("\"9905\""), 6, "\"75437\"");
    try {
        parseRememberedTasks(portText);
        ADD_FAILURE() << "port 75437 accepted";
    } catch (const RememberedTasksError& error) {
        EXPECT_NE(std::string(error.what()).find("port '75437' is not a number from 1 to 65535"), std::string::npos)
            << error.what();
    }
    for (const std::string& text : cases) EXPECT_THROW(parseRememberedTasks(text), RememberedTasksError) << text;
    // Changing the times' shape breaks it too.
    std::string badTime = good;
    badTime.replace(badTime.find("2008"), 4, "\"2008\"");
    EXPECT_THROW(parseRememberedTasks(badTime), RememberedTasksError);
}

// A recording is found again by channel, start and end; its size and save path may have
// changed (a DVR still writing it, a ledger that gave it another name).
TEST(RememberedTasks, AFreshListingKeepsOnlyTheRememberedRecordings) {
    RememberedTask task = rememberTask(query(), "全", listing({{3, listed(1, 100)}, {3, listed(2, 100)}, {4, listed(5, 9)}}));
    task.recordings[1].savePath = "/elsewhere.mpg";

    RecordFileInfo endMoved = listed(5, 9);
    endMoved.end.minute = 36;
    FileInfo fresh = listing({{3, listed(1, 100)},   // the same
                              {3, listed(2, 250)},   // grown since
                              {4, listed(2, 100)},   // another channel, same times
                              {3, listed(4, 100)},   // recorded since
                              {4, endMoved},         // the same start, another end
                              {3, listed(1, 100)}}); // the DVR listed one twice
    EXPECT_EQ(selectRememberedRecordings(fresh, task), 3);
    EXPECT_EQ(fresh.selected, (std::vector<std::int32_t>{1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(fresh.selectedSize, 450);

    EXPECT_EQ(selectRememberedRecordings(fresh, RememberedTask{}), 0);
    EXPECT_EQ(fresh.selectedSize, 0);
}

TEST(RememberedTasksFile, IsReplacedWholeAndReadBack) {
    test::TempFolder folder;
    const std::filesystem::path file = folder / "data/unfinished-tasks.json";
    EXPECT_TRUE(readRememberedTasksFile(file).empty());  // none yet

    const std::vector<RememberedTask> two{rememberTask(query(), "3", listing({{3, listed(1, 5)}})),
                                          rememberTask(query(), "3", listing({{3, listed(2, 5)}}))};
    writeRememberedTasksFile(file, two);
    EXPECT_EQ(readRememberedTasksFile(file), two);
    writeRememberedTasksFile(file, {two[1]});
    EXPECT_EQ(readRememberedTasksFile(file), std::vector<RememberedTask>{two[1]});
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "data"), std::filesystem::directory_iterator()), 1);

    std::ofstream(file, std::ios::trunc) << "{";
    EXPECT_THROW(readRememberedTasksFile(file), RememberedTasksError);

    // A folder that cannot be made: a file stands where it would be.
    std::ofstream(folder / "blocked") << "x";
    EXPECT_THROW(writeRememberedTasksFile(folder / "blocked/unfinished-tasks.json", two), std::runtime_error);
}
