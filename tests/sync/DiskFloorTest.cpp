// The disk floor: its sizes, and files refused before they are requested.

#include <gtest/gtest.h>

#include <filesystem>

#include "sync/DiskFloor.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

TEST(DiskFloor, SizesAndSharesAreReadAndNonsenseIsNot) {
    const std::pair<const char*, std::optional<MinFree>> cases[] = {
        {"20G", MinFree{20ULL << 30, 0}},  {"500M", MinFree{500ULL << 20, 0}}, {"64k", MinFree{64 << 10, 0}},
        {"2T", MinFree{2ULL << 40, 0}},    {"1.5G", MinFree{3ULL << 29, 0}},   {"4096", MinFree{4096, 0}},
        {"5%", MinFree{0, 5}},             {"100%", MinFree{0, 100}},          {"0%", std::nullopt},
        {"101%", std::nullopt},            {"G", std::nullopt},                {"", std::nullopt},
        {"-1G", std::nullopt},             {"20GB", std::nullopt},             {"1e30", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseMinFree(text), expected) << text;
    EXPECT_EQ(floorBytes(MinFree{0, 5}, 1000), 50u);
    EXPECT_EQ(floorBytes(MinFree{123, 0}, 1000), 123u);
    EXPECT_EQ(byteSizeText(1610612736), "1.5 GB");
    EXPECT_EQ(byteSizeText(500), "500 bytes");
}

FileRecording fileOf(const std::string& folder, int minute, std::int32_t sizeKb) {
    FileRecording file;
    file.outputFolder = folder;
    file.savePath = folder + "/h/" + std::to_string(minute) + ".mpg";
    file.sizeKb = sizeKb;
    return file;
}

// The floor plus the file's listed size must fit; once a file is refused, every later one on
// that file system is, however small, and the stop says what was free and what was left.
TEST(DiskFloor, AFileThatWouldCrossTheFloorStopsTheRestOnItsDisk) {
    test::TempFolder out;
    const std::string outWithSeparator = out.path() + "/";  // as the dialog gives folders
    std::uint64_t available = 10 << 20;  // 10 MB free of 100 MB
    std::vector<std::filesystem::path> asked;
    DiskFloorCheck floor(MinFree{8 << 20, 0}, [&](const std::filesystem::path& folder) {
        asked.push_back(folder);
        return std::optional<FreeSpace>({100 << 20, available});
    });

    EXPECT_EQ(floor.check(fileOf(out.path(), 0, 2048)), FailureReason::None);  // exactly to the floor
    EXPECT_TRUE(floor.stops().empty());
    EXPECT_EQ(floor.check(fileOf(outWithSeparator, 1, 2049)), FailureReason::DiskFloor);
    available = 1ULL << 40;  // room again (another program freed space): still refused
    EXPECT_EQ(floor.check(fileOf(out.path(), 2, 1)), FailureReason::DiskFloor);
    EXPECT_EQ(floor.check(fileOf(out.path(), 2, 1)), FailureReason::DiskFloor);  // a retry counts once
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], out.path());  // the host folder does not exist yet: its parent is asked

    EXPECT_EQ(floor.stops(), std::vector<std::string>{"disk floor on " + out.path() +
                                                      ": 10.0 MB free, the floor is 8.0 MB; 2 files (2.0 MB) not fetched"});
}

// The desktop program runs for days: a refusal there refuses that file only, so room the user
// makes counts for the next file at once.
TEST(DiskFloor, RefusingOneFileOnlyLetsTheNextFileGoOnceThereIsRoom) {
    test::TempFolder out;
    std::uint64_t available = 1 << 20;
    DiskFloorCheck floor(
        MinFree{8 << 20, 0}, [&](const std::filesystem::path&) { return std::optional<FreeSpace>({100 << 20, available}); },
        DiskFloorCheck::Refusal::ThisFile);
    EXPECT_EQ(floor.check(fileOf(out.path(), 0, 1)), FailureReason::DiskFloor);
    EXPECT_EQ(floor.check(fileOf(out.path(), 1, 1)), FailureReason::DiskFloor);  // still no room
    available = 50 << 20;
    EXPECT_EQ(floor.check(fileOf(out.path(), 0, 1)), FailureReason::None);  // the user's retry goes ahead
    EXPECT_EQ(floor.stops().size(), 1u);  // what was refused is still said
}

TEST(DiskFloor, AShareOfTheCapacityAndAnUnreadableDiskAndComposedChecks) {
    test::TempFolder out;
    DiskFloorCheck share(MinFree{0, 5}, [](const std::filesystem::path&) { return std::optional<FreeSpace>({1000 << 20, 51 << 20}); });
    EXPECT_EQ(share.check(fileOf(out.path(), 0, 1024)), FailureReason::None);
    EXPECT_EQ(share.check(fileOf(out.path(), 1, 1025)), FailureReason::DiskFloor);

    DiskFloorCheck unreadable(MinFree{1, 0}, [](const std::filesystem::path&) { return std::optional<FreeSpace>(); });
    EXPECT_EQ(unreadable.check(fileOf(out.path(), 0, 1 << 20)), FailureReason::None);

    int secondAsked = 0;
    const FileStartCheck second = [&](const FileRecording&) {
        ++secondAsked;
        return FailureReason::InProgressElsewhere;
    };
    const FileStartCheck refuse = [](const FileRecording&) { return FailureReason::DiskFloor; };
    EXPECT_EQ(bothChecks(refuse, second)(FileRecording{}), FailureReason::DiskFloor);
    EXPECT_EQ(secondAsked, 0);  // a refused file is not claimed
    EXPECT_EQ(bothChecks({}, second)(FileRecording{}), FailureReason::InProgressElsewhere);
    EXPECT_EQ(secondAsked, 1);
}

}  // namespace
