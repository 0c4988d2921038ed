// SHA-256 through the system's library and the SHA256SUMS file sha256sum -c reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "sync/Sha256.h"
#include "sync/Sha256Sums.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// FIPS 180-2's examples, and a file larger than one read block so the blocks are chained.
TEST(Sha256, KnownDigestsOfBytesAndFiles) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    test::TempFolder folder;
    const std::string million(1'000'000, 'a');
    std::string big;
    for (int i = 0; i < 3; ++i) big += million;
    std::ofstream(folder / "big.bin", std::ios::binary) << big;
    EXPECT_EQ(sha256OfFile(folder / "big.bin"), sha256Hex(big));
    EXPECT_EQ(sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(sha256OfFile(folder / "absent.bin"), std::nullopt);
}

TEST(Sha256Sums, KeptSortedOneLinePerNameAndGoneWithItsLastLine) {
    test::TempFolder folder;
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    updateSha256Sums(folder.path(), "2024年5月1日11时0分0秒.mpg", b);
    updateSha256Sums(folder.path(), "2024年5月1日10时0分0秒.mpg", a);
    updateSha256Sums(folder.path(), "2024年5月1日11时0分0秒.mpg", c);  // fetched again
    EXPECT_EQ(readText(folder / "SHA256SUMS"), a + "  2024年5月1日10时0分0秒.mpg\n" + c + "  2024年5月1日11时0分0秒.mpg\n");
    EXPECT_FALSE(fs::exists(folder / "SHA256SUMS.new"));

    updateSha256Sums(folder.path(), "2024年5月1日10时0分0秒.mpg", std::nullopt);
    EXPECT_EQ(readText(folder / "SHA256SUMS"), c + "  2024年5月1日11时0分0秒.mpg\n");
    updateSha256Sums(folder.path(), "2024年5月1日11时0分0秒.mpg", std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "SHA256SUMS"));
}

// Files that end together are written in one rewrite: lines set, replaced and taken out at
// once, still sorted.
TEST(Sha256Sums, SeveralChangesInOneRewrite) {
    test::TempFolder folder;
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    updateSha256Sums(folder.path(), Sha256SumsChanges{{"x.mpg", a}, {"y.mpg", b}});
    updateSha256Sums(folder.path(), Sha256SumsChanges{{"x.mpg", std::nullopt}, {"y.mpg", c}, {"z.mpg", a}, {"w.mpg", std::nullopt}});
    EXPECT_EQ(readText(folder / "SHA256SUMS"), c + "  y.mpg\n" + a + "  z.mpg\n");
    updateSha256Sums(folder.path(), Sha256SumsChanges{{"y.mpg", std::nullopt}, {"z.mpg", std::nullopt}});
    EXPECT_FALSE(fs::exists(folder / "SHA256SUMS"));
}

TEST(Sha256Sums, ReadsWhatSha256sumWritesAndDropsOtherLines) {
    const std::string a(64, 'a'), b(64, '0');
    const auto hashes = parseSha256Sums(a + "  x.mpg\r\n" + b + " *binary mode.mpg\n" + "not a line\n" +
                                        std::string(64, 'G') + "  bad hex.mpg\n" + a + " one space.mpg\n");
    EXPECT_EQ(hashes, (std::map<std::string, std::string>{{"x.mpg", a}, {"binary mode.mpg", b}}));
    EXPECT_EQ(sha256SumsText(hashes), b + "  binary mode.mpg\n" + a + "  x.mpg\n");
}

}  // namespace

#ifndef _WIN32
namespace {

// A sync and a download into one folder rewrite one host folder's SHA256SUMS from two
// processes: each reads, changes and replaces the whole file, so without a lock across
// processes one drops the lines the other has just written. Four processes add 60 lines each.
TEST(Sha256Sums, ProcessesWritingOneFolderAtOnceLoseNoLine) {
    test::TempFolder folder;
    const fs::path host = folder / "192_168_0_21";
    fs::create_directories(host);
    fs::create_directories(folder / ".dvrfetch");  // where every writer of the lines keeps its ledger
    constexpr int kProcesses = 4, kLinesEach = 60;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int line = 0; line < kLinesEach; ++line) {
                const std::string name = "p" + std::to_string(process) + "-" + std::to_string(line) + ".mpg";
                try {
                    updateSha256Sums(host, name, sha256Hex(name));
                } catch (...) {
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto lines = readSha256Sums(host);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kLinesEach));
    for (int process = 0; process < kProcesses; ++process)
        for (int line = 0; line < kLinesEach; ++line) {
            const std::string name = "p" + std::to_string(process) + "-" + std::to_string(line) + ".mpg";
            const auto found = lines.find(name);
            EXPECT_TRUE(found != lines.end() && found->second == sha256Hex(name)) << name;
        }
}
}  // namespace
#endif
