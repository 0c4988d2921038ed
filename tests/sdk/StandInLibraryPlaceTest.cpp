// Where a program finds the stand-in library: beside it in a build folder, in its private
// library folder once installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sdk/SdkLibrarySettings.h"
#include "tests/support/TempFolder.h"

using namespace dvr;
namespace fs = std::filesystem;

namespace {

const fs::path kInstalledFolder = fs::path("..") / "lib" / "x86_64-linux-gnu" / "dvrfetch";

void putLibrary(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / standInLibraryFileName()) << "library";
}

struct Layout {
    const char* name;
    bool besideProgram;
    bool inInstalledFolder;
    bool installedFolderKnown;
    const char* expected;  // "beside" or "installed"
};

}  // namespace

TEST(StandInLibraryPlace, BesideTheProgramFirstThenTheInstalledFolder) {
    const Layout layouts[] = {
        {"build folder", true, false, true, "beside"},
        {"both: the one beside wins", true, true, true, "beside"},
        {"installed", false, true, true, "installed"},
        {"nowhere: named beside the program", false, false, true, "beside"},
        {"no installed folder on this platform", false, true, false, "beside"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const test::TempFolder root;
        const fs::path programFolder = root / "usr/bin";
        fs::create_directories(programFolder);
        const fs::path installedFolder = root / "usr/lib/x86_64-linux-gnu/dvrfetch";
        if (layout.besideProgram) putLibrary(programFolder);
        if (layout.inInstalledFolder) putLibrary(installedFolder);

        const fs::path found =
            standInLibraryFor(programFolder, layout.installedFolderKnown ? kInstalledFolder : fs::path());
        const fs::path expected = std::string(layout.expected) == "installed" ? installedFolder : programFolder;
        // Compared as paths, not texts: on Windows the folders given with '/' come back with '\'.
        EXPECT_EQ(found.lexically_normal(), (expected / standInLibraryFileName()).lexically_normal());
    }
}

// The folder this build installs the library into is found from the folder it installs the
// programs into, whatever the prefix; Windows installs the library beside the programs.
TEST(StandInLibraryPlace, TheInstalledFolderIsRelativeToThePrograms) {
    const fs::path folder = installedStandInLibraryFolder();
#if defined(_WIN32)
    EXPECT_TRUE(folder.empty());
#else
    EXPECT_TRUE(folder.is_relative()) << folder;
    EXPECT_EQ(folder.filename().string(), "dvrfetch");
    EXPECT_EQ(folder.begin()->string(), "..") << folder;
#endif
}
