/*
 * Tests the host list file format and the functions that load and save it. Expected bytes are
 * built from le32 and rowHeader. A rowHeader with the default size field is 28 bytes: the size
 * field plus six values. The parse and parseFailing helpers feed bytes straight to parseHostList.
 * The HostFileOnDisk tests instead go through real files in a temporary folder, covering open and
 * create errors, the size limit, a failed write and symbolic links.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "tests/hosts/HostTestFiles.h"
#include "tests/support/TempFolder.h"
#include "hosts/HostFile.h"

using namespace dvr;
using namespace dvr::test;
namespace fs = std::filesystem;

namespace {

// Lets a HostFileError escape, so a test using it fails on any input that does not load whole.
std::vector<HostRow> parse(std::string_view bytes) {
    std::vector<HostRow> rows;
    parseHostList(bytes, rows);
    return rows;
}

// Parses bytes that must fail; returns the rows kept and the error text.
std::pair<std::vector<HostRow>, std::string> parseFailing(std::string_view bytes) {
    // parseHostList fills this vector as it goes, so the rows returned after a throw are exactly
    // the ones read before it.
    std::vector<HostRow> rows;
    try {
        parseHostList(bytes, rows);
    } catch (const HostFileError& error) {
        return {rows, error.what()};
    }
    // Reached only when parsing succeeded; the empty error text then also fails the caller's
    // comparison with the expected message.
    ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
    return {rows, ""};
}

// The first 8 bytes are the two leading values and the rest is the single row record, which later
// tests reuse through substr(8). The size is 40 fixed bytes plus the 12-character address, which
// gives 52.
const std::string kOneHost =
    std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x18\x00\x00\x00\x00\x00\x00\x00"
                "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00"
                "\x01\x00\x00\x00\x0C\x00\x00\x00",
                40) +
    "192.168.0.22";

// A small tree using every field: numbers other than the dialog's, several texts (one Chinese,
// one empty), a row without texts, and grandchildren.
std::vector<HostRow> sampleTree() {
    // The HostRow{} child and the last top-level row have no texts, so hostAddresses must give an
    // empty string for a row with nothing to show.
    HostRow grandchild{7, 8, 9, -123456, {"孙"}, {}};
    HostRow child{1, 2, 3, 4, {"子节点", "", "x"}, {grandchild, HostRow{}}};
    HostRow parent{5, -1, 0, 0x7FFFFFFF, {"10.0.0.5", "摄像机"}, {child}};
    return {makeHostRow("192.168.0.22"), parent, HostRow{0, 0, 0, 0, {}, {}}};
}

}  // namespace

TEST(HostFileFormat, OneHostIsTheDocumented52Bytes) {
    const std::vector<HostRow> rows{makeHostRow("192.168.0.22")};
    EXPECT_EQ(serializeHostList(rows), kOneHost);
    EXPECT_EQ(parse(kOneHost), rows);
}

TEST(HostFileFormat, TwoHostsAre92BytesAndEmptyListIs8) {
    const std::vector<HostRow> rows{makeHostRow("192.168.0.22"), makeHostRow("10.0.0.5")};
    const std::string bytes = serializeHostList(rows);
    ASSERT_EQ(bytes.size(), 92u);
    // The 92 bytes are 8 leading bytes, 44 for the first row (28-byte header, 4-byte length, 12
    // characters) and 40 for the second (28, 4, 8).
    EXPECT_EQ(bytes, le32(-1) + le32(2) + kOneHost.substr(8) + rowHeader(0, -1, -1, 0, 0, 1) + le32(8) + "10.0.0.5");
    EXPECT_EQ(parse(bytes), rows);

    // An empty list still writes both leading values, 8 bytes with no rows after them.
    EXPECT_EQ(serializeHostList({}), std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8));
    EXPECT_TRUE(parse(serializeHostList({})).empty());
}

TEST(HostFileFormat, TreesWithAllFieldsRoundTripAndOnlyTopLevelRowsAreAddresses) {
    const std::vector<HostRow> tree = sampleTree();
    const std::string bytes = serializeHostList(tree);
    EXPECT_EQ(parse(bytes), tree);
    EXPECT_EQ(serializeHostList(parse(bytes)), bytes);
    // Only the three top-level rows count; the child's texts and the grandchild are left out.
    EXPECT_EQ(hostAddresses(tree), (std::vector<std::string>{"192.168.0.22", "10.0.0.5", ""}));
    // Texts are code page 936 in the file.
    EXPECT_NE(bytes.find("\xC9\xE3\xCF\xF1\xBB\xFA"), std::string::npos);  // 摄像机
}

// Here the first value is a non-negative row count, and each text length is a single byte. The
// last text uses the largest one-byte length, 255. Saving writes the marker and 4-byte lengths
// instead.
TEST(HostFileFormat, OneByteLengthLayoutLoadsAndIsWrittenInTheMarkerLayout) {
    const std::string oldLayout = le32(2) +                                   // row count, no marker
                                  rowHeader(3, 4, 5, 6, 1, 2) + "\x0C" "192.168.0.22" "\x04" "\xD6\xF7\xBB\xFA" +
                                  rowHeader(0, -1, -1, 0, 0, 1) + std::string(1, '\0') +  // child: one empty text
                                  rowHeader(0, -1, -1, 0, 0, 1) + "\xFF" + std::string(255, 'a');
    const std::vector<HostRow> rows = parse(oldLayout);
    const std::vector<HostRow> expected{
        HostRow{3, 4, 5, 6, {"192.168.0.22", "主机"}, {HostRow{0, -1, -1, 0, {""}, {}}}},
        HostRow{0, -1, -1, 0, {std::string(255, 'a')}, {}}};
    EXPECT_EQ(rows, expected);
    const std::string saved = serializeHostList(rows);
    EXPECT_EQ(saved.substr(0, 8), le32(-1) + le32(2));
    EXPECT_EQ(parse(saved), expected);
}

// Only the sign of the first value picks the layout, so INT32_MIN is read the same as -1.
TEST(HostFileFormat, AnyNegativeFirstValueIsTheMarker) {
    for (const std::int32_t marker : {-1, -2, INT32_MIN}) {
        EXPECT_EQ(parse(le32(marker) + kOneHost.substr(4)), parse(kOneHost)) << marker;
    }
}

TEST(HostFileFormat, TextsThatAreNotCodePage936SaveBackUnchangedUntilReplaced) {
    // A stray byte, a lead byte with a byte that cannot trail it, a lead byte cut off.
    const std::string rest = le32(3) + "\x81\x20x" + rowHeader(1, 2, 3, 4, 0, 1) + le32(1) + "\xB0";
    // This is the header of one row with 1 child and 2 texts. The child row in rest has one text:
    // the single cut-off lead byte.
    const std::string start = le32(-1) + le32(1) + rowHeader(0, -1, -1, 0, 1, 2);
    const std::string bytes = start + le32(11) + "192.168.0.\xFF" + rest;
    std::vector<HostRow> rows = parse(bytes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(hostAddresses(rows), std::vector<std::string>{"192.168.0.\xEF\xBF\xBD"});
    EXPECT_EQ(serializeHostList(rows), bytes);

    // A text the program puts in its place is written in code page 936, the others as read.
    HostTexts edited{"192.168.0.23"};
    // Copies text 1 over as its raw file bytes, so only text 0 is re-encoded. Its length field
    // changes from 11 to 12 while every byte in rest stays the same.
    edited.appendFileBytes(rows.front().texts.fileBytes(1));
    rows.front().texts = edited;
    EXPECT_EQ(serializeHostList(rows), start + le32(12) + "192.168.0.23" + rest);
}

TEST(HostFileFormat, LargerHeaderIsReadAndWrittenBackAs24) {
    const std::string wide =
        le32(-1) + le32(1) + rowHeader(1, 2, 3, 4, 0, 1, /*headerSize=*/40) + le32(3) + "abc";
    const std::vector<HostRow> rows = parse(wide);
    ASSERT_EQ(rows, (std::vector<HostRow>{HostRow{1, 2, 3, 4, {"abc"}, {}}}));
    EXPECT_EQ(serializeHostList(rows), le32(-1) + le32(1) + rowHeader(1, 2, 3, 4, 0, 1) + le32(3) + "abc");
}

TEST(HostFileFormat, HeaderBelow24IsRejectedKeepingEarlierRows) {
    // This is kOneHost with its row count raised to 2, followed by a second row that claims a
    // 20-byte header. The first row must survive the rejection.
    const std::string bytes = kOneHost.substr(0, 4) + le32(2) + kOneHost.substr(8) + le32(20) + std::string(40, '\0');
    const auto [rows, error] = parseFailing(bytes);
    EXPECT_EQ(rows, parse(kOneHost));
    EXPECT_EQ(error, "Corrupt host file: row header size 20 is below 24");
}

TEST(HostFileFormat, FileCutAnywhereKeepsTheRowsReadBeforeTheCut) {
    std::vector<HostRow> full;
    for (int i = 0; i < 3; ++i) full.push_back(makeHostRow("10.0.0." + std::to_string(i)));
    const std::string bytes = serializeHostList(full);
    // Each row is 28 + 4 + 8 = 40 bytes, so rowSize is 120 / 3. For example, cut 87 keeps (87 - 8)
    // / 40 = 1 row.
    const std::size_t rowSize = (bytes.size() - 8) / 3;  // equal rows: "10.0.0.N"
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const auto [rows, error] = parseFailing(bytes.substr(0, cut));
        // This includes cut 0, so an empty input is a read error, not an empty list.
        EXPECT_EQ(error, "Stream read error") << cut;
        const std::size_t complete = cut < 8 ? 0 : (cut - 8) / rowSize;
        EXPECT_EQ(rows, std::vector<HostRow>(full.begin(), full.begin() + static_cast<long>(complete))) << cut;
    }
}

TEST(HostFileFormat, ChildCutShortKeepsItsParentAndEarlierSiblings) {
    const std::vector<HostRow> tree{HostRow{0, -1, -1, 0, {"p"}, {makeHostRow("a"), makeHostRow("b")}}};
    const std::string bytes = serializeHostList(tree);
    // Dropping the last byte breaks only child "b". The parent is kept with the one child
    // completed before it.
    const auto [rows, error] = parseFailing(bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(error, "Stream read error");
    EXPECT_EQ(rows, (std::vector<HostRow>{HostRow{0, -1, -1, 0, {"p"}, {makeHostRow("a")}}}));
}

TEST(HostFileFormat, HostileCountsAndLengthsFailWithoutAllocating) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    const std::string marker = le32(-1);
    const std::string oneRow = le32(1);
    // For each huge value the bytes that follow run out, giving a read error. A negative text
    // length or header size is instead reported as corrupt, unlike the negative counts in the next
    // test.
    const Case cases[] = {
        {"huge row count", marker + le32(INT32_MAX), "Stream read error"},
        {"huge old-layout row count", le32(INT32_MAX) + rowHeader(0, 0, 0, 0, 0, 0), "Stream read error"},
        {"huge header size", marker + oneRow + le32(INT32_MAX) + std::string(24, '\0'), "Stream read error"},
        {"huge text count", marker + oneRow + rowHeader(0, 0, 0, 0, 0, INT32_MAX) + le32(0), "Stream read error"},
        {"huge text length", marker + oneRow + rowHeader(0, 0, 0, 0, 0, 1) + le32(INT32_MAX) + "abc",
         "Stream read error"},
        {"huge child count", marker + oneRow + rowHeader(0, 0, 0, 0, INT32_MAX, 0), "Stream read error"},
        {"negative text length", marker + oneRow + rowHeader(0, 0, 0, 0, 0, 1) + le32(-3) + "abc",
         "Corrupt host file: negative text length"},
        {"negative header size", marker + oneRow + le32(-24) + std::string(24, '\0'),
         "Corrupt host file: row header size -24 is below 24"},
    };
    for (const Case& c : cases) {
        const auto [rows, error] = parseFailing(c.bytes);
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// The grid's own reader counts up to a negative count and so reads nothing for it; the bytes
// that follow belong to whatever comes next.
TEST(HostFileFormat, NegativeCountsReadNothingForThem) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<HostRow> rows;
    };
    const std::string marker = le32(-1);
    const std::string hostRecord = kOneHost.substr(8);  // one row: "192.168.0.22"
    // For the negative text count, the row gets no texts. The following hostRecord is then read as
    // the second top-level row.
    const Case cases[] = {
        {"negative row count", marker + le32(-5) + hostRecord, {}},
        {"lowest row count", marker + le32(INT32_MIN) + hostRecord, {}},
        {"negative text count", marker + le32(2) + rowHeader(1, 2, 3, 4, 0, -1) + hostRecord,
         {HostRow{1, 2, 3, 4, {}, {}}, makeHostRow("192.168.0.22")}},
        {"negative child count", marker + le32(2) + rowHeader(1, 2, 3, 4, INT32_MIN, 1) + le32(1) + "a" + hostRecord,
         {HostRow{1, 2, 3, 4, {"a"}, {}}, makeHostRow("192.168.0.22")}},
        {"negative counts in the 1-byte layout",
         le32(2) + rowHeader(0, 0, 0, 0, -7, -9) + rowHeader(0, 0, 0, 0, 0, 1) + "\x01" "b",
         {HostRow{0, 0, 0, 0, {}, {}}, HostRow{0, 0, 0, 0, {"b"}, {}}}},
    };
    for (const Case& c : cases) {
        const std::vector<HostRow> rows = parse(c.bytes);
        EXPECT_EQ(rows, c.rows) << c.name;
        // Written back with the counts it really has.
        EXPECT_EQ(parse(serializeHostList(rows)), c.rows) << c.name;
    }
    // A row count of -1 loads as no rows and is written back as 0.
    EXPECT_EQ(serializeHostList(parse(marker + le32(-1))), marker + le32(0));
}

TEST(HostFileFormat, NestingIsBounded) {
    auto chain = [](int depth) {
        std::string bytes = le32(-1) + le32(1);
        // Each level is one row holding one child, except the last, which has none; no level has
        // texts.
        for (int level = 1; level <= depth; ++level) bytes += rowHeader(0, 0, 0, 0, level < depth ? 1 : 0, 0);
        return bytes;
    };
    const std::vector<HostRow> deepest = parse(chain(kMaxHostRowDepth));
    const HostRow* row = &deepest.front();
    int depth = 1;
    for (; !row->children.empty(); ++depth) row = &row->children.front();
    EXPECT_EQ(depth, kMaxHostRowDepth);
    EXPECT_EQ(serializeHostList(deepest), chain(kMaxHostRowDepth));

    // Parsing stops at the depth limit, and only the one top-level row, holding the chain down to
    // the limit, remains in rows.
    const auto [rows, error] = parseFailing(chain(100000));
    EXPECT_EQ(error, "Corrupt host file: rows nested deeper than 256 levels");
    EXPECT_EQ(rows.size(), 1u);  // the chain down to the limit is kept
}

TEST(HostRows, RemoveFirstHostTakesOnlyTheFirstMatchWithItsChildren) {
    std::vector<HostRow> rows{makeHostRow("a"), HostRow{0, -1, -1, 0, {"b"}, {makeHostRow("c")}}, makeHostRow("b")};
    // Only top-level rows are searched, so the child "c" is not found. Of the two top-level "b"
    // rows, the first is removed together with its child.
    EXPECT_FALSE(removeFirstHost(rows, "c"));  // children are not hosts
    EXPECT_TRUE(removeFirstHost(rows, "b"));
    EXPECT_EQ(rows, (std::vector<HostRow>{makeHostRow("a"), makeHostRow("b")}));
}

struct HostFileOnDisk : ::testing::Test {
    test::TempFolder folder;
};

TEST_F(HostFileOnDisk, SaveAndLoadRoundTripThroughAFile) {
    const fs::path file = folder / "IPAddress.dat";
    // saveHostAddresses writes one makeHostRow per address, exactly what serializeHostList
    // produces for those rows.
    saveHostAddresses(file, {"127.0.0.1"});
    EXPECT_EQ(readBytes(file), serializeHostList({makeHostRow("127.0.0.1")}));
    saveHostFile(file, sampleTree());
    EXPECT_EQ(loadHostFile(file), sampleTree());
    // Nothing but the list is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(HostFileOnDisk, OpenAndCreateErrorsNameTheFile) {
    const fs::path missing = folder / "missing.dat";
    std::vector<HostRow> rows{makeHostRow("kept")};
    try {
        loadHostFile(missing, rows);
        ADD_FAILURE();
    } catch (const HostFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file " + missing.string());
    }
    EXPECT_EQ(rows, std::vector<HostRow>{makeHostRow("kept")});  // untouched when nothing was opened
    EXPECT_FALSE(hostFileExists(missing));
    EXPECT_FALSE(hostFileExists(folder.path()));
    // A directory is neither an existing host file nor loadable.
    EXPECT_THROW(loadHostFile(folder.path()), HostFileError);

    const fs::path inMissingFolder = folder / "no-such-folder" / "IPAddress.dat";
    try {
        saveHostFile(inMissingFolder, {});
        ADD_FAILURE();
    } catch (const HostFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + inMissingFolder.string());
    }
    fs::create_directory(folder / "taken");
    // Saving over a directory fails and must not remove or replace it.
    EXPECT_THROW(saveHostFile(folder / "taken", {}), HostFileError);
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
}

TEST_F(HostFileOnDisk, FilesOverTheSizeLimitAreRefusedByName) {
    // One host whose text fills the file to exactly the limit; trailing bytes after the rows are
    // never read, so one more byte changes nothing but the size.
    const std::string start = le32(-1) + le32(1) + rowHeader(0, -1, -1, 0, 0, 1);
    // The start is 8 + 28 = 36 bytes, plus 4 for the length field, so the text takes the limit
    // minus 40 bytes.
    const std::size_t textLength = kMaxHostFileSize - start.size() - 4;
    const std::string atTheLimit = start + le32(static_cast<std::int32_t>(textLength)) + std::string(textLength, 'h');
    ASSERT_EQ(atTheLimit.size(), kMaxHostFileSize);
    const fs::path file = folder / "IPAddress.dat";
    writeBytes(file, atTheLimit);
    const std::vector<HostRow> rows = loadHostFile(file);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().texts.text(0).size(), textLength);

    writeBytes(file, atTheLimit + "x");
    std::vector<HostRow> kept{makeHostRow("kept")};
    try {
        loadHostFile(file, kept);
        ADD_FAILURE() << "a file over the limit was loaded";
    } catch (const HostFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Host file " + file.string() +
                                                 " is larger than 16 MB, far more than any host list; it was not loaded");
    }
    EXPECT_EQ(kept, std::vector<HostRow>{makeHostRow("kept")});  // refused before anything was replaced

    // Also when the size is not known ahead, as from a pipe: one byte past the limit is enough.
    // (Windows has no named pipes in the file system to try this with.)
#if !defined(_WIN32)
    const fs::path pipe = folder / "pipe.dat";
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread. It is joined only after the read has thrown.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&pipe, &atTheLimit] { writeBytes(pipe, atTheLimit + "x"); });
    EXPECT_THROW(readHostFileBytes(pipe), HostFileError);
    writer.join();
#endif
}

TEST_F(HostFileOnDisk, LoadReplacesRowsAndKeepsThoseReadBeforeAnError) {
    const fs::path file = folder / "IPAddress.dat";
    const std::string two = serializeHostList({makeHostRow("a"), makeHostRow("b")});
    // Dropping two bytes breaks row "b", so row "old" is replaced and only "a" remains.
    writeBytes(file, two.substr(0, two.size() - 2));
    std::vector<HostRow> rows{makeHostRow("old")};
    EXPECT_THROW(loadHostFile(file, rows), HostFileError);
    EXPECT_EQ(rows, std::vector<HostRow>{makeHostRow("a")});
}

TEST_F(HostFileOnDisk, FailedWriteLeavesThePreviousListIntact) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a per-process file size limit (setrlimit), which Windows does not have";
#else
    const fs::path file = folder / "IPAddress.dat";
    saveHostAddresses(file, {"192.168.0.22"});
    const std::string before = readBytes(file);

    // Let the process write at most 100 bytes per file, so the new list cannot be written.
    std::vector<std::string> many(20, "10.10.10.10");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    try {
        saveHostAddresses(file, many);
    } catch (const HostFileError& e) {
        error = e.what();
    }
    // The limit and the handler are put back before any expectation, so a failing check cannot
    // leave later tests unable to write.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(error, "Stream write error");
    EXPECT_EQ(readBytes(file), before);
    // The folder still holds only the list, so a failed save leaves no partial file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
#endif
}

TEST_F(HostFileOnDisk, RelativeNamesFollowTheCurrentDirectoryAndLinksAreFollowed) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    saveHostAddresses(kDefaultHostFileName, {"a"});
    // The current directory is restored before checking, so a failed check cannot leave the
    // process in the temporary folder.
    fs::current_path(previous);
    EXPECT_EQ(loadHostFile(folder / kDefaultHostFileName), std::vector<HostRow>{makeHostRow("a")});

    // Saving through a link updates the list it points to and leaves the link in place.
    std::error_code linkError;
    fs::create_symlink(folder / kDefaultHostFileName, folder / "link.dat", linkError);
#if defined(_WIN32)
    // Windows lets only administrators and developer mode create links; Wine not at all.
    if (linkError) GTEST_SKIP() << "cannot create a symbolic link here: " << linkError.message();
#endif
    ASSERT_FALSE(linkError) << linkError.message();
    saveHostAddresses(folder / "link.dat", {"b"});
    // Saving went through to the link's target and did not replace the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(folder / "link.dat"));
    EXPECT_EQ(loadHostFile(folder / kDefaultHostFileName), std::vector<HostRow>{makeHostRow("b")});
}
