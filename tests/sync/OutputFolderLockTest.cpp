// The lock on an output folder: one holder at a time, free again when the holder goes, even
// when the holder is a process that was killed.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "sync/OutputFolderLock.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

TEST(OutputFolderLock, OneHolderAtATimeAndFreeOnceItIsGone) {
    test::TempFolder folder;
    const auto out = folder / "out";
    {
        OutputFolderLock first(out);
        ASSERT_TRUE(first.held());
        EXPECT_TRUE(std::filesystem::exists(out / ".dvrfetch" / "sync.lock"));
        OutputFolderLock second(out);
        EXPECT_FALSE(second.held());
        OutputFolderLock elsewhere(folder / "other");
        EXPECT_TRUE(elsewhere.held());
    }
    OutputFolderLock again(out);
    EXPECT_TRUE(again.held());
}

#if !defined(_WIN32)
// Windows lets go of a killed process's LockFileEx locks by itself; fork() is POSIX's alone.
TEST(OutputFolderLock, AKilledHolderDoesNotBlock) {
    test::TempFolder folder;
    const auto out = folder / "out";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFolderLock lock(out);
        const char held = lock.held() ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        for (;;) pause();
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_FALSE(OutputFolderLock(out).held());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(OutputFolderLock(out).held());
}
#endif

TEST(OutputFolderLock, AFileInThePlaceOfTheFolderIsAnError) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder / "out");
    std::ofstream(folder / "out" / ".dvrfetch") << "not a folder";
    EXPECT_THROW(OutputFolderLock(folder / "out"), OutputFolderLockError);
}

}  // namespace
