// Durations, DVR addresses with and without ports, host files, spans and the skip decision.

#include <gtest/gtest.h>

#include <stdexcept>

#include "hosts/HostFile.h"
#include "query/FileSelection.h"
#include "sync/Retention.h"
#include "sync/SyncPlan.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

// parseSyncDuration takes digits followed by exactly one lowercase unit from s, m, h or d. Zero, a
// sign, a missing number or unit, an uppercase unit, w, a fraction, surrounding spaces, an empty
// string and a digit run too long for an integer all give nullopt.
TEST(SyncPlan, DurationsTakeOneUnitAndAPositiveCount) {
    const std::pair<const char*, std::optional<std::chrono::seconds>> cases[] = {
        {"90m", 90min}, {"24h", 24h}, {"7d", 7 * 24h}, {"30s", 30s}, {"1d", 24h},
        {"0h", std::nullopt}, {"-3h", std::nullopt}, {"h", std::nullopt}, {"24", std::nullopt},
        {"24H", std::nullopt}, {"2w", std::nullopt}, {"1.5h", std::nullopt}, {" 3h", std::nullopt},
        {"3h ", std::nullopt}, {"", std::nullopt}, {"99999999999999999999d", std::nullopt},
        {"36000d", 36000 * 24h}, {"40000d", std::nullopt},  // a century at most
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseSyncDuration(text), expected) << text;
}

// Retention's --keep: hours, days, weeks; minutes and seconds refused with why (6m would be read
// as six minutes, not six months).
TEST(SyncPlan, KeepTakesHoursDaysAndWeeksAndRefusesMinutesAndSeconds) {
    // Keep durations use h, d or w instead. 6000w is 42000 days and is refused as too long, and 0w
    // is refused like the zero sync duration.
    const std::pair<const char*, std::optional<std::chrono::seconds>> cases[] = {
        {"12h", 12h}, {"90d", 90 * 24h}, {"2w", 14 * 24h}, {"6m", std::nullopt}, {"30s", std::nullopt},
        {"0w", std::nullopt}, {"w", std::nullopt}, {"2W", std::nullopt}, {"6000w", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseKeepDuration(text), expected) << text;
        // keepDurationProblem is empty exactly when parsing succeeds, so the message and the parse
        // never disagree on a case.
        EXPECT_EQ(keepDurationProblem(text).empty(), expected.has_value()) << text;
    }
    EXPECT_NE(keepDurationProblem("6m").find("minutes"), std::string::npos) << keepDurationProblem("6m");
    // The message for 6m names minutes and offers 180d, six months of 30 days, as what was likely
    // meant.
    EXPECT_NE(keepDurationProblem("6m").find("180d"), std::string::npos) << keepDurationProblem("6m");
    EXPECT_NE(keepDurationProblem("30s").find("seconds"), std::string::npos) << keepDurationProblem("30s");
}

TEST(SyncPlan, APortAfterTheAddressOverridesTheDefault) {
    // The second argument is the default port, used when the text has none. A bracketed IPv6
    // address may carry ":port" after the bracket, and a bare one keeps every colon as part of the
    // address. An empty, zero, over-65535 or non-digit port, an empty host, an unclosed bracket
    // and text between "]" and the port are all rejected.
    const std::pair<const char*, std::optional<SyncTarget>> cases[] = {
        {"192.168.0.22", SyncTarget{"192.168.0.22", 9901}},
        {"192.168.0.22:8000", SyncTarget{"192.168.0.22", 8000}},
        {"dvr.local:1", SyncTarget{"dvr.local", 1}},
        {"[fe80::1]:9902", SyncTarget{"fe80::1", 9902}},
        {"[fe80::1]", SyncTarget{"fe80::1", 9901}},
        {"fe80::1", SyncTarget{"fe80::1", 9901}},  // bare IPv6: every colon belongs to the address
        {"192.168.0.22:", std::nullopt},
        {"192.168.0.22:0", std::nullopt},
        {"192.168.0.22:65536", std::nullopt},
        {"192.168.0.22:99o1", std::nullopt},
        {":9901", std::nullopt},
        {"", std::nullopt},
        {"[fe80::1", std::nullopt},
        {"[fe80::1]9902", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseSyncTarget(text, 9901), expected) << text;
}

TEST(SyncPlan, AHostFileGivesItsTopLevelAddressesAndListsTheUnusableOnes) {
    test::TempFolder folder;
    const auto file = folder / "IPAddress.dat";
    // The empty third row yields no target and is not listed as unusable either, and the child row
    // under the first is ignored.
    std::vector<HostRow> rows = {makeHostRow("10.0.0.1"), makeHostRow("10.0.0.2:9000"), makeHostRow("")};
    rows[0].children.push_back(makeHostRow("10.9.9.9"));  // not a DVR of the list
    saveHostFile(file, rows);
    const SyncTargetList all = syncTargetsFromHostFile(file, 7000);
    EXPECT_EQ(all.targets, (std::vector<SyncTarget>{{"10.0.0.1", 7000}, {"10.0.0.2", 9000}}));
    EXPECT_TRUE(all.unusable.empty());

    // One bad entry costs that entry only: the others are still synced.
    saveHostAddresses(file, {"10.0.0.1", "10.0.0.2:99999", "10.0.0.3:port", "10.0.0.4"});
    const SyncTargetList some = syncTargetsFromHostFile(file, 7000);
    EXPECT_EQ(some.targets, (std::vector<SyncTarget>{{"10.0.0.1", 7000}, {"10.0.0.4", 7000}}));
    ASSERT_EQ(some.unusable.size(), 2u);
    EXPECT_EQ(some.unusable[0].entry, "10.0.0.2:99999");
    EXPECT_NE(some.unusable[0].problem.find("1 to 65535"), std::string::npos) << some.unusable[0].problem;
    EXPECT_EQ(some.unusable[1].entry, "10.0.0.3:port");
    // A missing host file throws rather than giving an empty list.
    EXPECT_THROW(syncTargetsFromHostFile(folder / "missing.dat", 7000), HostFileError);
}

// Reads a CivilTime as if it were UTC and counts seconds from the epoch, so two wall-clock
// readings can be subtracted directly, whatever the zone.
std::chrono::seconds civilSeconds(const CivilTime& time) {
    using namespace std::chrono;
    const sys_days day{year(time.year) / month(static_cast<unsigned>(time.month)) / static_cast<unsigned>(time.day)};
    return duration_cast<seconds>(day.time_since_epoch()) + hours(time.hour) + minutes(time.minute) + seconds(time.second);
}

TEST(SyncPlan, ASpanEndsNowAndReachesBackTheDurationInLocalTime) {
    const auto now = std::chrono::system_clock::from_time_t(1717243200);  // 2024-06-01 12:00:00 UTC
    // spanBefore returns local wall-clock ends as CivilTime.
    const auto [from, to] = spanBefore(now, 36h);
    // The end depends only on now, so a 1s span has the same end.
    EXPECT_EQ(to, spanBefore(now, 1s).second);
    // The start is the end of a span ending 36 hours earlier, that is now minus the duration, in
    // local time.
    EXPECT_EQ(from, spanBefore(now - 36h, 1s).second);
    // On the wall clock the ends lie 36 hours apart, give or take a clock change between them.
    const auto apart = civilSeconds(to) - civilSeconds(from);
    EXPECT_GE(apart, 35h);
    EXPECT_LE(apart, 37h);
    // A clock change moves the wall clock by a whole number of half hours, so the difference stays
    // a multiple of 1800s even across one.
    EXPECT_EQ(apart % 1800s, 0s);
}

// Three files of 100, 200 and 300 bytes on channels 1 to 3, from 10:00, 11:00 and 12:00, each half
// an hour long. selectAllFiles is left to set the selection counters.
FileInfo threeFileJob() {
    FileInfo job;
    for (int i = 0; i < 3; ++i) {
        auto info = std::make_unique<RecordFileInfo>();
        info->size = 100 * (i + 1);
        info->start = {2024, 5, 1, 10 + i, 0, 0};
        info->end = {2024, 5, 1, 10 + i, 30, 0};
        job.infos.push_back(std::move(info));
        job.names.push_back("out/x/" + std::to_string(i));
        job.channels.push_back(i + 1);
        job.done.push_back(0);
        job.selected.push_back(1);
        job.totalSize += 100 * (i + 1);
    }
    job.count = 3;
    selectAllFiles(job);
    return job;
}

TEST(SyncPlan, CompleteFilesAreUntickedAndTheCountersFollow) {
    FileInfo job = threeFileJob();
    // One identity per file: the host and port come from the target, the channel and times from
    // the file, and sizeKb from the size, so the third file's 300 gives 300.
    const auto identities = recordingIdentities(job, {"10.0.0.1", 9000});
    ASSERT_EQ(identities.size(), 3u);
    EXPECT_EQ(identities[2].host, "10.0.0.1");
    EXPECT_EQ(identities[2].port, 9000);
    EXPECT_EQ(identities[2].channel, 3);
    EXPECT_EQ(identities[2].start.hour, 12);
    EXPECT_EQ(identities[2].end.minute, 30);
    EXPECT_EQ(identities[2].sizeKb, 300);

    // Files flagged complete and still ticked are unticked and counted, two here. Only the
    // 200-byte file stays selected, so the count is 1 and the size is 200.
    EXPECT_EQ(deselectCompleteFiles(job, {true, false, true}), 2);
    EXPECT_EQ(job.selected, (std::vector<std::int32_t>{0, 1, 0}));
    EXPECT_EQ(job.selectedCount, 1);
    EXPECT_EQ(job.selectedSize, 200);
    // Already unticked by the user: not counted twice.
    EXPECT_EQ(deselectCompleteFiles(job, {true, false, false}), 0);
    EXPECT_EQ(job.selectedSize, 200);
}

}  // namespace
