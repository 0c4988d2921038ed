// dvrfetch-cli sync --html-report over four DVRs (one that cannot be reached, one whose
// transfer is cut, one with a gap in its recordings, one partly synced before): the page is
// read with a strict XML parser and its lanes and marks matched row for row with the CSV
// report of the same run.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/StrictXml.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

struct CsvRow {
    std::string host, port, channel, start, end, sizeKb, path, state, reason;
};

/// The report's lines after the header; none of this test's fields holds a comma or quote.
std::vector<CsvRow> csvRows(const std::string& text) {
    std::vector<CsvRow> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        if (line.back() == ',') fields.emplace_back();
        EXPECT_EQ(fields.size(), 9u) << line;
        if (fields.size() != 9) continue;
        rows.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8]});
    }
    return rows;
}

/// What the page must call each outcome of the CSV: a DVR's failure by its reason.
std::string expectedKind(const CsvRow& row) {
    if (row.state == "downloaded") return "downloaded";
    if (row.state == "skipped") return row.reason.empty() ? "complete" : "skipped";
    if (row.state == "unconfirmed") return "unconfirmed";
    if (row.state == "failed") return row.reason == "cut" || row.reason == "stalled" ? "cut" : "failed";
    return "?";
}

/// A loopback port nothing listens on: bound once, then let go.
int closedPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7f000005);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

nlohmann::json recording(int channel, const std::string& start, const std::string& end, int sizeKb) {
    return {{"channel", channel}, {"start", "2024-05-01 " + start}, {"end", "2024-05-01 " + end}, {"size_kb", sizeKb}};
}

struct SyncReportPage : ::testing::Test {
    test::TempFolder folder;
    std::string dir = folder.path();
    std::string out = dir + "/out";
    std::vector<std::unique_ptr<test::Dvrsim>> dvrs;
    int runs = 0;

    std::string serve(const std::string& address, const std::string& name, nlohmann::json recordings) {
        for (std::size_t i = 0; i < recordings.size(); ++i)
            recordings[i]["file"] = test::writeRecording(dir, name + std::to_string(i) + ".bin",
                                                         recordings[i]["size_kb"].get<std::size_t>() * 1024);
        const nlohmann::json config = {{"recordings", recordings}};
        dvrs.push_back(std::make_unique<test::Dvrsim>(dir, name, address, 0, test::writeConfig(dir, name + ".json", config)));
        return address + ":" + std::to_string(dvrs.back()->port());
    }

    std::string settings(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    }

    int sync(const std::string& config, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--config", config, "sync"});
        arguments.insert(arguments.end(), {"--from", test::kFrom, "--to", test::kTo, "--out", out, "--retries", "0"});
        const std::string name = dir + "/sync" + std::to_string(++runs);
        test::ChildProcess run(DVRFETCH_CLI_PATH, arguments, name + ".out", name + ".err");
        const int code = run.wait();
        lastErr = run.err();
        return code;
    }
    std::string lastErr;
};

TEST_F(SyncReportPage, LanesAndColoursMatchTheCsvReportRowForRow) {
    const std::string healthy = serve("127.0.0.2", "healthy",
                                      {recording(1, "10:00:00", "10:30:00", 40), recording(1, "11:00:00", "11:30:00", 40),
                                       recording(2, "10:00:00", "10:45:00", 30)});
    nlohmann::json cutRecordings = {recording(1, "09:00:00", "09:20:00", 200), recording(1, "13:00:00", "13:20:00", 20)};
    cutRecordings[0]["drop_after_kb"] = 50;
    const std::string cutting = serve("127.0.0.3", "cutting", cutRecordings);
    const std::string gapped = serve("127.0.0.4", "gapped",
                                     {recording(1, "10:00:00", "11:00:00", 20), recording(1, "11:00:00", "12:00:00", 20),
                                      recording(1, "14:00:00", "15:00:00", 20)});
    const std::string unreachable = "127.0.0.5:" + std::to_string(closedPort());

    // The first night fetched the healthy DVR's first channel; the settings keep the page
    // beside the report, in English.
    const std::string english = settings("en.ini", "[sync]\nhtmlReport=true\n[ui]\nlanguage=en\n");
    ASSERT_EQ(sync(english, {"--host", healthy, "--channel", "1", "--report", dir + "/first.csv"}), 0) << lastErr;
    const std::string firstPage = test::readWholeFile(dir + "/first.html");
    ASSERT_NO_THROW(test::StrictXml{firstPage});
    EXPECT_NE(firstPage.find("lang=\"en\""), std::string::npos);
    EXPECT_NE(firstPage.find(">channel 1<"), std::string::npos);

    // Tonight: all four, the page asked for on the command line, in Chinese.
    const std::string chinese = settings("zh.ini", "[ui]\nlanguage=zh_CN\n");
    EXPECT_EQ(sync(chinese, {"--host", healthy, "--host", cutting, "--host", gapped, "--host", unreachable, "--report",
                             dir + "/night.csv", "--html-report", dir + "/night.html"}),
              3)
        << lastErr;
    const std::vector<CsvRow> rows = csvRows(test::readWholeFile(dir + "/night.csv"));
    ASSERT_EQ(rows.size(), 8u);
    const std::string page = test::readWholeFile(dir + "/night.html");
    std::unique_ptr<test::StrictXml> xml;
    ASSERT_NO_THROW(xml = std::make_unique<test::StrictXml>(page));
    EXPECT_NE(page.find("lang=\"zh-CN\""), std::string::npos);

    // Every CSV row is exactly one mark, in its DVR's drawing, on its channel's lane, with its
    // times and the kind its outcome calls for.
    std::set<std::string> kindsSeen;
    std::map<std::string, std::string> fillOfKind;
    for (const CsvRow& row : rows) {
        const std::string lane = "//*[local-name()='section' and @data-group='" + row.host + ":" + row.port +
                                 "']//*[local-name()='g' and @data-lane='" + row.channel + "']";
        const auto marks = xml->select(lane + "/*[local-name()='rect' and @data-start='" + row.start +
                                       "' and @data-end='" + row.end + "' and @data-kind]");
        ASSERT_EQ(marks.size(), 1u) << row.host << ":" << row.port << " ch" << row.channel << " " << row.start;
        EXPECT_EQ(marks[0].attributes.at("data-kind"), expectedKind(row)) << row.path << " " << row.state << " " << row.reason;
        EXPECT_NE(marks[0].text.find(row.path), std::string::npos);
        kindsSeen.insert(expectedKind(row));
        // One colour per outcome, and no two outcomes alike.
        const auto [kept, fresh] = fillOfKind.emplace(expectedKind(row), marks[0].attributes.at("fill"));
        EXPECT_EQ(kept->second, marks[0].attributes.at("fill"));
    }
    EXPECT_EQ(xml->select("//*[local-name()='rect' and @data-kind]").size(), rows.size());
    EXPECT_EQ(kindsSeen, (std::set<std::string>{"downloaded", "complete", "cut"}));
    std::set<std::string> fills;
    for (const auto& [kind, fill] : fillOfKind) fills.insert(fill);
    EXPECT_EQ(fills.size(), fillOfKind.size());

    // Problem DVRs first (the cut one, the unreachable one), in the report's order; then the rest.
    const auto sections = xml->select("//*[local-name()='section']");
    std::vector<std::string> order;
    for (const auto& section : sections) order.push_back(section.attributes.at("data-group"));
    EXPECT_EQ(order, (std::vector<std::string>{cutting, unreachable, healthy, gapped}));
    // The DVR that could not be reached: a labelled empty lane.
    const std::string lost = "//*[local-name()='section' and @data-group='" + unreachable + "']";
    EXPECT_EQ(xml->select(lost + "//*[local-name()='g' and @class='lane']").size(), 1u);
    EXPECT_TRUE(xml->select(lost + "//*[local-name()='rect' and @data-kind]").empty());
    EXPECT_NE(xml->select(lost + "//*[@class='lane-note']").at(0).text.find("无法连接"), std::string::npos);
    // The gap DVR: nothing between noon and two, nor before ten or after three.
    std::vector<std::pair<std::string, std::string>> gaps;
    for (const auto& gap : xml->select("//*[local-name()='section' and @data-group='" + gapped +
                                       "']//*[local-name()='rect' and @class='gap']"))
        gaps.emplace_back(gap.attributes.at("data-start"), gap.attributes.at("data-end"));
    EXPECT_EQ(gaps, (std::vector<std::pair<std::string, std::string>>{{"2024-05-01 00:00:00", "2024-05-01 10:00:00"},
                                                                      {"2024-05-01 12:00:00", "2024-05-01 14:00:00"},
                                                                      {"2024-05-01 15:00:00", "2024-05-02 00:00:00"}}));
    // Totals above: four DVRs, one not reached, eight recordings.
    std::map<std::string, std::string> totalOf;
    const auto labels = xml->select("//*[local-name()='table' and @class='totals']//*[local-name()='td'][1]");
    const auto values = xml->select("//*[local-name()='table' and @class='totals']//*[local-name()='td'][2]");
    ASSERT_EQ(labels.size(), values.size());
    for (std::size_t i = 0; i < labels.size(); ++i) totalOf[labels[i].text] = values[i].text;
    EXPECT_EQ(totalOf["录像机"], "4");
    EXPECT_EQ(totalOf["无法连接的录像机"], "1");
    EXPECT_EQ(totalOf["录像"], "8");
    EXPECT_EQ(totalOf["中断"], "1");
    EXPECT_EQ(totalOf["已完整"], "2");
}

}  // namespace
