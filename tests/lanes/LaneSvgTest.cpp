// The lanes drawn as SVG and as a page, read back with a strict XML parser.

#include <gtest/gtest.h>

#include "lanes/LanePage.h"
#include "lanes/LaneSvg.h"
#include "lanes/LaneTime.h"
#include "tests/support/StrictXml.h"

using namespace dvr;

namespace {

// The chart covers exactly one day, so the times in the SVG can be checked as whole clock times.
// The second kind's label holds markup characters, which the SVG must escape.
struct LaneSvg : ::testing::Test {
    std::int64_t day = civilSeconds({2024, 5, 1, 0, 0, 0});
    // The lambda reads day, which is declared before chart and so is initialised first.
    LaneChart chart = [this] {
        LaneChart c;
        c.from = day;
        c.to = day + 86400;
        c.kinds = {{"good", "fine", "#00aa00"}, {"bad", "broken <&>", "#aa0000"}};
        return c;
    }();
};

TEST_F(LaneSvg, EveryMarkAndGapIsAnElementWithItsTimesAndKindAndTextsAreEscaped) {
    LaneGroup group;
    group.key = "10.0.0.1:9901";
    group.name = "DVR \"<east>\" & co";
    Lane lane;
    lane.key = "3";
    lane.name = "Door <3>";
    // The second mark starts where the first ends and lasts 30 seconds. That leaves two gaps:
    // midnight to 01:00, and 02:00:30 to the end of the day.
    lane.marks = {{day + 3600, day + 7200, 0, "one & <two>"}, {day + 7200, day + 7230, 1, "short"}};
    group.lanes.push_back(lane);
    const std::string svg = laneGroupSvg(chart, group, {});
    const test::StrictXml xml(svg);
    // The query matches on local-name, so it finds the elements whether or not they carry the SVG
    // namespace.
    const auto marks = xml.select("//*[local-name()='rect' and @data-kind]");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].attributes.at("data-kind"), "good");
    EXPECT_EQ(marks[0].attributes.at("data-start"), "2024-05-01 01:00:00");
    EXPECT_EQ(marks[0].attributes.at("data-end"), "2024-05-01 02:00:00");
    // The parsed text equals the raw string, so the characters were escaped in the output and not
    // read as markup.
    EXPECT_EQ(marks[0].text, "one & <two>");
    EXPECT_EQ(marks[1].attributes.at("class"), "mark bad");
    // Thirty seconds of a day are far below a pixel: still drawn a pixel wide.
    EXPECT_GE(std::stod(marks[1].attributes.at("width")), 1.0);
    const auto gaps = xml.select("//*[local-name()='rect' and @class='gap']");
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].attributes.at("data-end"), "2024-05-01 01:00:00");
    EXPECT_EQ(gaps[1].attributes.at("data-start"), "2024-05-01 02:00:30");
    EXPECT_EQ(xml.select("//*[local-name()='text' and @class='lane-name']").at(0).text, "Door <3>");
}

TEST_F(LaneSvg, AGroupWithoutLanesIsOneEmptyLaneSayingWhy) {
    LaneGroup group;
    group.key = "10.0.0.9:9901";
    group.name = "10.0.0.9:9901";
    group.note = "could not be reached: no answer";
    group.problem = true;
    const test::StrictXml xml(laneGroupSvg(chart, group, {}));
    EXPECT_EQ(xml.select("//*[local-name()='g' and @class='lane']").size(), 1u);
    EXPECT_TRUE(xml.select("//*[local-name()='rect' and @data-kind]").empty());
    EXPECT_EQ(xml.select("//*[local-name()='text' and @class='lane-note']").at(0).text, group.note);
}

// Of twenty groups, only 7 and 13 are problems. They must come first, in their own order, and the
// other eighteen follow in index order.
TEST_F(LaneSvg, ThePageIsWellFormedPutsProblemGroupsFirstAndFoldsManyFineOnes) {
    for (int i = 0; i < 20; ++i) {
        LaneGroup group;
        group.key = group.name = "10.0.0." + std::to_string(i);
        group.problem = i == 7 || i == 13;
        // Group 7 alone gets a mark of kind 1 ("bad"); every other mark is "good".
        group.lanes.push_back(Lane{"1", "1", {{day, day + 60, i == 7 ? 1 : 0, ""}}, ""});
        chart.groups.push_back(group);
    }
    LanePageTexts texts;
    texts.title = "Report <night>";
    texts.totals = {{"DVRs", "20"}};
    texts.problems = {"a & b"};
    const std::string page = lanePageHtml(chart, texts, {}, 12);
    // Self-contained: nothing run, nothing fetched.
    for (const char* outside : {"<script", "href=", "src=", "<link", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    const test::StrictXml xml(page);
    const auto sections = xml.select("//*[local-name()='section']");
    ASSERT_EQ(sections.size(), 20u);
    EXPECT_EQ(sections[0].attributes.at("data-group"), "10.0.0.7");
    EXPECT_EQ(sections[1].attributes.at("data-group"), "10.0.0.13");
    EXPECT_EQ(sections[2].attributes.at("data-group"), "10.0.0.0");
    // The eighteen fine groups are the ones folded inside a details element; the two problem
    // groups stay outside it.
    EXPECT_EQ(xml.select("//*[local-name()='details']//*[local-name()='section']").size(), 18u);
    EXPECT_EQ(xml.select("//*[local-name()='title']").at(0).text, "Report <night>");
}

}  // namespace
