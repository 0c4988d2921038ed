// Host files kept in host-files/: the examples that seed the fuzzer and every input the fuzzer
// ever found a fault with. Each must keep the reader's invariant.

#include <gtest/gtest.h>

#include <filesystem>

#include "hosts/HostFile.h"
#include "tests/hosts/HostFileInvariant.h"
#include "tests/hosts/HostTestFiles.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

TEST(HostFileCases, EveryKeptFileKeepsTheReaderInvariant) {
    int checked = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(HOST_FILE_CASES_DIR)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(dvr::test::checkHostFileInvariant(dvr::test::readBytes(entry.path())), "") << entry.path();
        ++checked;
    }
    EXPECT_GE(checked, 10) << "the kept host files are missing from " << HOST_FILE_CASES_DIR;
}

// A file already in the layout we write comes back byte for byte from a load and a save, texts
// that are not valid code page 936 included.
TEST(HostFileCases, FilesInOurLayoutSaveBackByteForByte) {
    const dvr::test::TempFolder folder;
    for (const char* name : {"empty.dat", "one-host.dat", "two-hosts.dat", "tree.dat", "not-code-page-936.dat"}) {
        const fs::path kept = fs::path(HOST_FILE_CASES_DIR) / name;
        const fs::path saved = folder / name;
        dvr::saveHostFile(saved, dvr::loadHostFile(kept));
        EXPECT_EQ(dvr::test::readBytes(saved), dvr::test::readBytes(kept)) << name;
    }
}
