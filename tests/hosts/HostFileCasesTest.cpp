// Host files kept in host-files/: the examples that seed the fuzzer and every input the fuzzer
// ever found a fault with. Each must keep the reader's invariant.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/hosts/HostFileInvariant.h"
#include "tests/hosts/HostTestFiles.h"

namespace fs = std::filesystem;

TEST(HostFileCases, EveryKeptFileKeepsTheReaderInvariant) {
    int checked = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(HOST_FILE_CASES_DIR)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(dvr::test::checkHostFileInvariant(dvr::test::readBytes(entry.path())), "") << entry.path();
        ++checked;
    }
    EXPECT_GE(checked, 9) << "the kept host files are missing from " << HOST_FILE_CASES_DIR;
}
