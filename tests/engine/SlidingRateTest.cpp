#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/SlidingRate.h"

using namespace dvr;

namespace {

// One event of a recorded transfer, as the engine hands them on: a report of the file in
// flight, the start of the next file, or a monitor tick (every three seconds).
struct Event {
    enum Kind { Report, NextFile, Tick } kind;
    std::int32_t kb = 0;
};
Event report(std::int32_t kb) { return {Event::Report, kb}; }
Event nextFile() { return {Event::NextFile}; }
Event tick() { return {Event::Tick}; }

struct Sequence {
    std::string name;
    std::vector<Event> events;
    std::vector<std::int32_t> kbpsAtTicks;  // what each tick gives
};

// Many small files, as a DVR serving 48 KB recordings at about 20 MB/s: 417 files a tick.
Sequence smallFiles() {
    Sequence sequence{"2,500 files of 48 KB at 20 MB/s", {}, {}};
    for (int tickIndex = 0; tickIndex < 3; ++tickIndex) {
        for (int file = 0; file < 417; ++file) {
            sequence.events.push_back(nextFile());
            sequence.events.push_back(report(16));
            sequence.events.push_back(report(48));
        }
        sequence.events.push_back(tick());
    }
    // 417 × 48 KB = 20016 KB a tick: 53376 kbit/s, whatever the window's span.
    sequence.kbpsAtTicks = {53376, 53376, 53376};
    return sequence;
}

TEST(SlidingRate, TableOfRecordedSequences) {
    const std::vector<Sequence> sequences = {
        smallFiles(),
        {"a steady file at 400 KB/s",
         {report(1200), tick(), report(2400), tick(), report(3600), tick()},
         {3200, 3200, 3200}},
        {"a stall: the rate is 0 within the window, not decaying over a minute",
         {report(1200), tick(), report(2400), tick(), tick(), tick(), tick()},
         {3200, 3200, 1600, 0, 0}},
        {"a file boundary carries the rate on",
         {report(900), tick(), report(1200), nextFile(), report(600), tick(), report(1500), tick()},
         {2400, 2400, 2400}},
        {"a count that goes back adds nothing until it passes the last one",
         {report(300), tick(), report(100), tick(), report(600), tick()},
         {800, 400, 400}},
        {"nothing yet", {tick(), tick()}, {0, 0}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        SlidingRate rate;
        std::vector<std::int32_t> atTicks;
        for (const Event& event : sequence.events) {
            switch (event.kind) {
            case Event::Report: rate.fileReport(event.kb); break;
            case Event::NextFile: rate.nextFile(); break;
            case Event::Tick: atTicks.push_back(rate.tick()); break;
            }
        }
        EXPECT_EQ(atTicks, sequence.kbpsAtTicks);
    }
}

// The row's and the status bar's times left come from this one function, fed the same numbers.
TEST(SlidingRate, TimeLeftIsWhatRemainsAtTheRateAndBlankWithoutOne) {
    struct Case {
        std::int64_t remainingKb, kbps;
        std::optional<std::int32_t> seconds;
    };
    const Case cases[] = {
        {95500, 12000, 64},          // 63.7 s rounds up: never "0 s" while bytes remain
        {120000, 3200, 300},         // 117 MB at 400 KB/s: five minutes, not two hours
        {0, 3200, 0},
        {5000, 0, std::nullopt},     // nothing arrives: no time can be told
        {-1, 3200, std::nullopt},
        {4'000'000'000LL, 1, 2'147'483'647},  // clamped, not wrapped
    };
    for (const Case& c : cases)
        EXPECT_EQ(secondsLeftAt(c.remainingKb, c.kbps), c.seconds) << c.remainingKb << " KB at " << c.kbps;
}

}  // namespace
