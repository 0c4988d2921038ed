// The report's two forms: the JSON object's exact shape and the CSV's quoting.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "sync/SyncReport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

// Reads the file's bytes unchanged, so the comparisons below see the byte order mark and the CRLF
// line ends exactly as written; a file that cannot be opened reads as an empty string, and the
// comparison fails instead of throwing.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One report that reaches each case the two forms treat differently: a host that logged in and one
// that did not, the three file states, a path that needs CSV quoting, a path with a line break, a
// removal, a problem and both counters.
SyncReport sampleReport() {
    SyncReport report;
    // The fields are filled by position: after the reason comes a value (0 here, 2 for the next
    // host) that neither form writes, then files, downloaded, skipped, failed and unconfirmed,
    // then the failed and truncated channel lists that become JSON arrays.
    report.hosts.push_back({"10.0.0.1", 9901, true, "", 0, 3, 1, 1, 1, 0, {4, 5}, {16}});
    // A refused login carries its reason, and its empty channel lists must still appear as []
    // rather than be left out.
    report.hosts.push_back({"10.0.0.2", 9000, false, "wrong user name or password", 2, 0, 0, 0, 0, 0, {}, {}});
    // A plain path with no comma, quote or line break, which the CSV writes without quotes.
    report.files.push_back({"10.0.0.1", 9901, 1, "2024-05-01 10:00:00", "2024-05-01 10:30:00", 2048,
                            "out/10_0_0_1/a.mpg", SyncFileState::Downloaded, ""});
    // The comma and double quotes force CSV quoting with each inner quote doubled; the JSON only
    // escapes the quotes.
    report.files.push_back({"10.0.0.1", 9901, 2, "2024-05-01 11:00:00", "2024-05-01 11:30:00", 10,
                            "out/10_0_0_1/Door, \"front\"2024.mpg", SyncFileState::Skipped, ""});
    // A raw line break inside a quoted CSV field stays a bare "\n", while every row still ends in
    // CRLF; "stalled" tests a non-empty reason.
    report.files.push_back({"10.0.0.1", 9901, 16, "2024-05-01 12:00:00", "2024-05-01 12:30:00", 7,
                            "out/10_0_0_1/line\nbreak.mpg", SyncFileState::Failed, "stalled"});
    report.problems.push_back("the ledger was moved aside");
    // These two counters are the last keys of the JSON object and appear nowhere in the CSV.
    report.leftoversRemoved = 2;
    report.linesMended = 1;
    // The JSON keeps only a removal's path under "removed", while the CSV writes it as a full row
    // with state "removed".
    report.removed.push_back({"10.0.0.1", 9901, 3, "2024-04-01 10:00:00", "2024-04-01 10:30:00", 512, "10_0_0_1/old.mpg",
                              SyncFileState::Removed, ""});
    return report;
}

// Comparing dumps of ordered_json keeps key order, so a moved key fails the test while the
// literal's spacing does not matter.
TEST(SyncReport, JsonHasTheFixedKeysInOrder) {
    const std::string text = syncReportJson(sampleReport());
    const auto parsed = nlohmann::ordered_json::parse(text);
    // The text must equal its own compact re-dump, so syncReportJson writes no spaces, line breaks
    // or trailing newline; the file writer adds the newline.
    EXPECT_EQ(text, parsed.dump());  // one compact line, as a whole-document dump writes it
    EXPECT_EQ(parsed.dump(), nlohmann::ordered_json::parse(R"({
        "hosts": [
          {"host":"10.0.0.1","port":9901,"login":"ok","reason":"","files":3,"downloaded":1,"skipped":1,"failed":1,"unconfirmed":0,
           "failed_channels":[4,5],"truncated_channels":[16]},
          {"host":"10.0.0.2","port":9000,"login":"failed","reason":"wrong user name or password","files":0,
           "downloaded":0,"skipped":0,"failed":0,"unconfirmed":0,"failed_channels":[],"truncated_channels":[]}],
        "files": [
          {"host":"10.0.0.1","port":9901,"channel":1,"start":"2024-05-01 10:00:00","end":"2024-05-01 10:30:00",
           "size_kb":2048,"path":"out/10_0_0_1/a.mpg","state":"downloaded","reason":""},
          {"host":"10.0.0.1","port":9901,"channel":2,"start":"2024-05-01 11:00:00","end":"2024-05-01 11:30:00",
           "size_kb":10,"path":"out/10_0_0_1/Door, \"front\"2024.mpg","state":"skipped","reason":""},
          {"host":"10.0.0.1","port":9901,"channel":16,"start":"2024-05-01 12:00:00","end":"2024-05-01 12:30:00",
           "size_kb":7,"path":"out/10_0_0_1/line\nbreak.mpg","state":"failed","reason":"stalled"}],
        "removed": ["10_0_0_1/old.mpg"],
        "problems": ["the ledger was moved aside"],
        "leftovers_removed": 2, "lines_mended": 1})")
                                 .dump());
}

// nlohmann's dump throws on bytes that are not UTF-8 unless told otherwise; here each of the two
// bad bytes must become its own replacement character, so one badly encoded path does not stop the
// report.
TEST(SyncReport, JsonReplacesBytesThatAreNotUtf8InsteadOfFailing) {
    SyncReport report;
    // WouldDownload must be written as the state "download", the one state the sample report
    // lacks.
    report.files.push_back({"h", 1, 1, "", "", 0, "out/h/\xB4\xF3.mpg", SyncFileState::WouldDownload, ""});
    const auto parsed = nlohmann::json::parse(syncReportJson(report));
    EXPECT_EQ(parsed["files"][0]["path"], "out/h/\xEF\xBF\xBD\xEF\xBF\xBD.mpg");
    EXPECT_EQ(parsed["files"][0]["state"], "download");
}

// Retention's removals follow the recordings, one line each.
TEST(SyncReport, CsvQuotesFieldsWithCommasQuotesAndLineBreaksAndListsRemovals) {
    // A header row, CRLF after every row including the last, an empty reason as a trailing comma,
    // and the removal as the final row.
    EXPECT_EQ(syncReportCsv(sampleReport()),
              "host,port,channel,start,end,size_kb,path,state,reason\r\n"
              "10.0.0.1,9901,1,2024-05-01 10:00:00,2024-05-01 10:30:00,2048,out/10_0_0_1/a.mpg,downloaded,\r\n"
              "10.0.0.1,9901,2,2024-05-01 11:00:00,2024-05-01 11:30:00,10,\"out/10_0_0_1/Door, \"\"front\"\"2024.mpg\","
              "skipped,\r\n"
              "10.0.0.1,9901,16,2024-05-01 12:00:00,2024-05-01 12:30:00,7,\"out/10_0_0_1/line\nbreak.mpg\",failed,"
              "stalled\r\n"
              "10.0.0.1,9901,3,2024-04-01 10:00:00,2024-04-01 10:30:00,512,10_0_0_1/old.mpg,removed,\r\n");
}

// The extension is matched without regard to case, as "r.CSV" and "b.Json" show.
TEST(SyncReport, TheFileExtensionChoosesTheForm) {
    test::TempFolder folder;
    const SyncReport report = sampleReport();
    writeSyncReport(report, folder / "r.CSV");
    writeSyncReport(report, folder / "r.json");
    // The CSV starts with a byte order mark, so Excel reads its Chinese paths as UTF-8.
    EXPECT_EQ(contentOf(folder / "r.CSV"), "\xEF\xBB\xBF" + syncReportCsv(report));
    // The JSON file is the compact text plus a single newline.
    EXPECT_EQ(contentOf(folder / "r.json"), syncReportJson(report) + "\n");
    // A missing parent folder makes the write throw instead of being created.
    EXPECT_THROW(writeSyncReport(report, folder / "no-such-folder" / "r.json"), std::runtime_error);
    EXPECT_TRUE(isSyncReportFileName("a/b.Json"));
    EXPECT_FALSE(isSyncReportFileName("a/b.txt"));
    // A file named "json" has no extension, so it does not count as a report name.
    EXPECT_FALSE(isSyncReportFileName("a/json"));
}

}  // namespace
