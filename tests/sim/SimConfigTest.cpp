// The simulator's config reader, civil time arithmetic and content generator.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/ContentGenerator.h"
#include "sim/SimConfig.h"

namespace dvr::sim {
namespace {

using nlohmann::json;

TEST(SimConfig, EmptyConfigGivesTheDefaults) {
    const SimConfig config = parseSimConfig(json::object(), ".");
    EXPECT_EQ(config.user, "admin");
    EXPECT_EQ(config.password, "qorvu");
    EXPECT_EQ(config.channelCount, 16);
    EXPECT_TRUE(config.recordings.empty());
    EXPECT_EQ(config.rateKbPerS, 0);
}

// Each bad config must throw a ConfigError whose message contains the named text, which identifies
// the key and, for arrays, the index.
TEST(SimConfig, ProblemsAreNamed) {
    const json ok = {{"channel", 1}, {"start", "2008-06-02 09:05:00"}, {"end", "2008-06-02 10:05:00"}, {"size_kb", 1}};
    // with() replaces one key of an otherwise valid recording, so each such case carries exactly
    // one fault.
    auto with = [&](const char* key, json value) {
        json entry = ok;
        entry[key] = std::move(value);
        return json{{"recordings", {entry}}};
    };
    // 2008-02-30 is not a real date, "9:05:00" lacks a two-digit hour, and channel 17 and
    // seventeen names both exceed the default 16 channels.
    const struct {
        json config;
        std::string named;
    } cases[] = {
        {json::array(), "JSON object"},
        {{{"pasword", "x"}}, "unknown key 'pasword'"},
        {{{"channel_count", 0}}, "channel_count"},
        {{{"channel_count", "16"}}, "channel_count"},
        {{{"channel_names", json::array({1})}}, "channel_names[0]"},
        {{{"channel_names", json(std::vector<std::string>(17, "x"))}}, "channel_names"},
        {{{"fail_query_channels", {17}}}, "fail_query_channels[0]"},
        {{{"rate_kb_per_s", -1}}, "rate_kb_per_s"},
        {with("channel", 17), "recordings[0].channel"},
        {with("start", "2008-02-30 09:05:00"), "recordings[0].start"},
        {with("end", "2008-06-02 9:05:00"), "recordings[0].end"},
        {with("end", "2008-06-01 10:05:00"), "end is before start"},
        {with("file", "missing.mpg"), "recordings[0].file"},
        {with("drop_after_kb", true), "recordings[0].drop_after_kb"},
        {{{"recordings", {{{"channel", 1}, {"start", "2008-06-02 09:05:00"}, {"end", "2008-06-02 10:05:00"}}}}},
         "needs 'size_kb' or 'file'"},
    };
    // A config that parses counts as a failure; a ConfigError is checked for the name, and any
    // other exception escapes to gtest as a test failure.
    for (const auto& c : cases) {
        try {
            parseSimConfig(c.config, ".");
            ADD_FAILURE() << "accepted " << c.config.dump();
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos)
                << c.config.dump() << " -> " << error.what();
        }
    }
}

// The fault knobs: each key with values it takes (and what they become) and values it refuses,
// which must name the key.
struct KnobCase {
    const char* key;
    // True puts the key inside recordings[0] instead of at the top level, which also changes the
    // path the error must name.
    bool perRecording;
    std::vector<json> good;
    std::vector<json> bad;
};

// Lets gtest print a parameter by its key instead of dumping its raw bytes.
void PrintTo(const KnobCase& knob, std::ostream* out) { *out << knob.key; }

json withKnob(const KnobCase& knob, const json& value) {
    if (!knob.perRecording) return {{knob.key, value}};
    json entry = {{"channel", 1}, {"start", "2008-06-02 09:05:00"}, {"end", "2008-06-02 10:05:00"}, {"size_kb", 1}};
    entry[knob.key] = value;
    return {{"recordings", {entry}}};
}

// What a parsed config holds for the knob, as JSON so one table fits every type.
json knobValue(const KnobCase& knob, const SimConfig& config) {
    const std::string key = knob.key;
    if (key == "login_delay_ms") return config.loginDelayMs;
    if (key == "query_delay_ms") return config.queryDelayMs;
    // at(0) is reached only for the per-recording keys, for which withKnob always builds exactly
    // one recording.
    const SimRecording& recording = config.recordings.at(0);
    // An unset stall becomes JSON null, so it compares unequal to any integer in the good list.
    if (key == "stall_after_kb") return recording.stallAfterKb ? json(*recording.stallAfterKb) : json();
    if (key == "refuse_times") return recording.refuseTimes;
    if (key == "hang_request") return recording.hangRequest;
    ADD_FAILURE() << "no reader for " << key;
    return {};
}

// Values every integer knob refuses: two negatives, 2147483648 (one past the int32 maximum), a
// fraction, a string, a bool, null, an array and an object.
const std::vector<json> kNotIntegers = {-1, -2147483648LL, 2147483648LL, 1.5, "5", true, json(), json::array({1}),
                                        json::object()};

class FaultKnobTest : public ::testing::TestWithParam<KnobCase> {};

TEST_P(FaultKnobTest, TakesGoodValuesAndNamesTheKeyForBadOnes) {
    const KnobCase& knob = GetParam();
    for (const json& value : knob.good) {
        SimConfig config;
        ASSERT_NO_THROW(config = parseSimConfig(withKnob(knob, value), ".")) << value.dump();
        // A good value must read back unchanged; 2147483647 in particular shows there is no
        // clamping or narrowing.
        EXPECT_EQ(knobValue(knob, config), value);
    }
    // A per-recording key is reported with its path, for example "recordings[0].stall_after_kb".
    const std::string named = knob.perRecording ? "recordings[0]." + std::string(knob.key) : knob.key;
    for (const json& value : knob.bad) {
        try {
            parseSimConfig(withKnob(knob, value), ".");
            ADD_FAILURE() << "accepted " << knob.key << " = " << value.dump();
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << value.dump() << " -> " << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FaultKnobTest,
    ::testing::Values(KnobCase{"stall_after_kb", true, {0, 1, 100, 2147483647}, kNotIntegers},
                      KnobCase{"refuse_times", true, {0, 1, 3, 2147483647}, kNotIntegers},
                      KnobCase{"hang_request", true, {false, true}, {0, 1, "true", json(), json::array()}},
                      KnobCase{"login_delay_ms", false, {0, 1, 250, 2147483647}, kNotIntegers},
                      KnobCase{"query_delay_ms", false, {0, 1, 250, 2147483647}, kNotIntegers}),
    [](const auto& info) { return std::string(info.param.key); });

TEST(SimConfig, FaultKnobsAreOffByDefault) {
    const SimConfig config = parseSimConfig(
        {{"recordings", {{{"channel", 1}, {"start", "2008-06-02 09:05:00"}, {"end", "2008-06-02 10:05:00"}, {"size_kb", 1}}}}},
        ".");
    EXPECT_EQ(config.loginDelayMs, 0);
    EXPECT_EQ(config.queryDelayMs, 0);
    const SimRecording& recording = config.recordings.at(0);
    EXPECT_FALSE(recording.stallAfterKb);
    EXPECT_EQ(recording.refuseTimes, 0);
    EXPECT_FALSE(recording.hangRequest);
}

TEST(SimConfig, CivilTimeRoundTripsAndRollsOver) {
    const auto seconds = parseCivilTime("2008-06-02 09:05:00");
    ASSERT_TRUE(seconds);
    EXPECT_EQ(*seconds, 1212397500);  // the same instant in UTC, as a cross-check
    // civilTime reverses parseCivilTime field by field: year, month, day, hour, minute, second.
    const WireTime back = civilTime(*seconds);
    EXPECT_EQ(std::vector<int>(back.field, back.field + 6), std::vector<int>({2008, 6, 2, 9, 5, 0}));
    // Month 13 of 2008 rolls over to January 2009, so civilSeconds accepts out-of-range fields and
    // carries them into the next unit.
    EXPECT_EQ(civilSeconds(WireTime{{2008, 13, 1, 0, 0, 0}}), *parseCivilTime("2009-01-01 00:00:00"));
    // 2000 is divisible by 400 and so is a leap year; one second after 29 February 23:59:59 is 1
    // March.
    EXPECT_EQ(*parseCivilTime("2000-02-29 23:59:59") + 1, *parseCivilTime("2000-03-01 00:00:00"));
    // 1900 is divisible by 100 but not by 400, so it has no 29 February and parsing gives nothing.
    EXPECT_FALSE(parseCivilTime("1900-02-29 00:00:00"));
}

TEST(ContentGenerator, AnyRangeMatchesTheWholeStream) {
    const std::uint64_t seed = contentSeed(3, 1212397500);
    std::vector<std::uint8_t> whole(1000);
    // The content is a seeded stream addressed by offset: generating 5 bytes from offset 3 must
    // equal whole[3] to whole[7].
    generateContent(seed, 0, whole.data(), whole.size());
    for (const auto& [offset, size] : {std::pair<std::size_t, std::size_t>{0, 7}, {3, 5}, {5, 30}, {64, 900}, {999, 1}}) {
        std::vector<std::uint8_t> part(size);
        generateContent(seed, offset, part.data(), size);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + static_cast<std::ptrdiff_t>(offset)))
            << offset << "+" << size;
    }
    std::vector<std::uint8_t> other(1000);
    // Only the channel changes in the seed, and even that must change the bytes.
    generateContent(contentSeed(4, 1212397500), 0, other.data(), other.size());
    EXPECT_NE(whole, other);
}

TEST(SimConfig, DemoSetHasHourlyRecordingsOnSixteenNamedChannels) {
    // A fixed "now" keeps the set deterministic; its 44:10 past the hour checks that starts are
    // rounded to whole hours rather than copied from now.
    const std::int64_t now = *parseCivilTime("2026-12-12 20:44:10");
    const SimConfig demo = demoSimConfig(now);
    EXPECT_EQ(demo.channelNames.size(), 16u);
    // 16 channels with 48 hourly recordings each makes 768; the latest whole hour ends before now,
    // so 48 hours back fits inside the 49-hour limit below.
    EXPECT_EQ(demo.recordings.size(), 16u * 48u);
    EXPECT_GT(demo.rateKbPerS, 0);
    for (const SimRecording& recording : demo.recordings) {
        EXPECT_EQ(recording.start % 3600, 0);
        EXPECT_LE(recording.end, now);
        EXPECT_GE(recording.start, now - 49 * 3600);
        // Each size lies in [2048, 8192) KB, so none is empty and none is larger than 8 MB.
        EXPECT_GE(recording.sizeKb, 2048);
        EXPECT_LT(recording.sizeKb, 8192);
    }
}

}  // namespace
}  // namespace dvr::sim
