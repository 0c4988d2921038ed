// dvrfetch-cli hosts, run as its own process in a scratch folder, the way scripts use it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/hosts/HostTestFiles.h"
#include "tests/support/TempFolder.h"
#include "hosts/HostFile.h"

using namespace dvr;
using namespace dvr::test;
namespace fs = std::filesystem;

namespace {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct HostsCommand : ::testing::Test {
    test::TempFolder folder;
    // The user's host list, the desktop program's, in a data folder of the scratch folder.
    fs::path dataHome = folder / "data";
    fs::path hostFile = dataHome / "dvrfetch" / "dvrfetch" / kDefaultHostFileName;

    void SetUp() override { fs::create_directories(hostFile.parent_path()); }

    // Runs dvrfetch-cli with its current directory in the scratch folder.
    CliRun run(const std::vector<std::string>& arguments) {
        std::string command = "cd " + shellQuoted(folder.path()) + " && XDG_DATA_HOME=" + shellQuoted(dataHome.string()) +
                              " " + shellQuoted(DVRFETCH_CLI_PATH);
        for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
        const fs::path out = folder / "cli.out";
        const fs::path err = folder / "cli.err";
        command += " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
        const int status = std::system(command.c_str());
        CliRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readBytes(out);
        result.err = readBytes(err);
        fs::remove(out);
        fs::remove(err);
        return result;
    }
};

}  // namespace

// Whichever folder it is started in (a Start menu shortcut starts it in the install folder), it
// uses the desktop program's list, and never one in the current directory.
TEST_F(HostsCommand, ListAddAndRemoveUseTheUsersHostList) {
    saveHostAddresses(folder / kDefaultHostFileName, {"10.9.9.9"});
    fs::remove(hostFile.parent_path());
    CliRun listed = run({"hosts", "list"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "");
    EXPECT_FALSE(fs::exists(hostFile));  // listing never creates the file

    for (const char* address : {"192.168.0.22", "10.0.0.5", "192.168.0.22", "主机"})
        ASSERT_EQ(run({"hosts", "add", address}).exitCode, 0) << address;
    EXPECT_EQ(readBytes(hostFile), serializeHostList({makeHostRow("192.168.0.22"), makeHostRow("10.0.0.5"),
                                                      makeHostRow("192.168.0.22"), makeHostRow("主机")}));
    listed = run({"hosts", "list"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, "192.168.0.22\n10.0.0.5\n192.168.0.22\n主机\n");

    const CliRun removed = run({"hosts", "remove", "192.168.0.22"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(run({"hosts", "list"}).out, "10.0.0.5\n192.168.0.22\n主机\n");
}

TEST_F(HostsCommand, AddRefusesAnEmptyAddressAndOneTheFileCannotHold) {
    saveHostAddresses(hostFile, {"10.0.0.5"});
    const std::string before = readBytes(hostFile);
    for (const auto& [address, says] : std::vector<std::pair<std::string, std::string>>{
             {"", "empty"}, {"cam-\xF0\x9F\x98\x80", "code page 936"}, {"\xED\x95\x9C", "code page 936"}}) {
        const CliRun added = run({"hosts", "add", address});
        EXPECT_EQ(added.exitCode, 1) << address;
        EXPECT_NE(added.err.find(says), std::string::npos) << added.err;
    }
    EXPECT_EQ(readBytes(hostFile), before);  // nothing stored, no '?' in place of the emoji
}

// An entry sync could never reach is refused when it is added, not found by a nightly run.
TEST_F(HostsCommand, AddRefusesAPortOutsideOneTo65535) {
    saveHostAddresses(hostFile, {"10.0.0.5"});
    const std::string before = readBytes(hostFile);
    for (const char* address : {"10.0.0.6:99999", "10.0.0.6:0", "10.0.0.6:port", "[fe80::1]:70000", "10.0.0.6:"}) {
        const CliRun added = run({"hosts", "add", address});
        EXPECT_EQ(added.exitCode, 2) << address;
        EXPECT_NE(added.err.find("1 to 65535"), std::string::npos) << added.err;
    }
    EXPECT_EQ(readBytes(hostFile), before);
    for (const char* address : {"10.0.0.6:65535", "[fe80::1]:9901", "fe80::1"})
        EXPECT_EQ(run({"hosts", "add", address}).exitCode, 0) << address;
}

TEST_F(HostsCommand, RemovingAMissingHostFailsAndLeavesTheFile) {
    saveHostAddresses(hostFile, {"10.0.0.5"});
    const std::string before = readBytes(hostFile);
    const CliRun removed = run({"hosts", "remove", "10.0.0.6"});
    EXPECT_EQ(removed.exitCode, 1);
    EXPECT_NE(removed.err.find("10.0.0.6"), std::string::npos) << removed.err;
    EXPECT_EQ(readBytes(hostFile), before);
}

TEST_F(HostsCommand, ChildRowsAreKeptButNotListedOrRemoved) {
    const std::vector<HostRow> tree{HostRow{2, 3, 4, 5, {"10.0.0.5", "note"}, {makeHostRow("10.0.0.9")}}};
    saveHostFile(hostFile, tree);
    EXPECT_EQ(run({"hosts", "list"}).out, "10.0.0.5\n");
    EXPECT_EQ(run({"hosts", "remove", "10.0.0.9"}).exitCode, 1);
    ASSERT_EQ(run({"hosts", "add", "1.1.1.1"}).exitCode, 0);
    EXPECT_EQ(loadHostFile(hostFile), (std::vector<HostRow>{tree[0], makeHostRow("1.1.1.1")}));
}

TEST_F(HostsCommand, ReadAndWriteErrorsExitOneWithTheMessage) {
    const std::string two = serializeHostList({makeHostRow("a"), makeHostRow("b")});
    const fs::path cut = folder / "cut.dat";
    writeBytes(cut, two.substr(0, two.size() - 1));
    for (const char* command : {"list", "add", "remove"}) {
        std::vector<std::string> arguments{"--hosts-file", cut.string(), "hosts", command};
        if (std::string(command) != "list") arguments.push_back("a");
        const CliRun failed = run(arguments);
        EXPECT_EQ(failed.exitCode, 1) << command;
        EXPECT_EQ(failed.err, "Stream read error\n") << command;
        EXPECT_EQ(failed.out, "") << command;
    }
    EXPECT_EQ(readBytes(cut), two.substr(0, two.size() - 1));  // a list that did not load is not saved over

    const fs::path unwritable = folder / "missing-folder" / "hosts.dat";
    const CliRun failed = run({"--hosts-file", unwritable.string(), "hosts", "add", "a"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "Cannot create file " + unwritable.string() + "\n");
}

TEST_F(HostsCommand, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> misuses{
        {"hosts"}, {"hosts", "add"}, {"hosts", "remove"}, {"hosts", "rename", "a"}, {"hosts", "list", "extra"}};
    for (const auto& arguments : misuses) {
        const CliRun misuse = run(arguments);
        EXPECT_EQ(misuse.exitCode, 2) << arguments.back();
        EXPECT_NE(misuse.err, "") << arguments.back();
    }
    EXPECT_FALSE(fs::exists(hostFile));
}

// A plain list, as people keep one, is read into the host file: comments, blank lines, blanks,
// CR line ends and a byte order mark are no addresses; DVRs listed already (the default port
// written or not) are skipped and named.
TEST_F(HostsCommand, ImportAppendsThePlainLinesNotListedYet) {
    saveHostAddresses(hostFile, {"10.0.0.5"});
    const fs::path plain = folder / "hosts.txt";
    writeBytes(plain, "\xEF\xBB\xBF# site A\r\n192.168.1.64\r\n\r\n  10.0.0.5:9901  \n[fd00::64]:9902\n大门\n192.168.1.64\n");
    const CliRun imported = run({"hosts", "import", plain.string()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "3 hosts added to " + hostFile.string() + "\n");
    EXPECT_EQ(imported.err, "10.0.0.5:9901: already listed\n192.168.1.64: already listed\n");
    EXPECT_EQ(run({"hosts", "list"}).out, "10.0.0.5\n192.168.1.64\n[fd00::64]:9902\n大门\n");
    EXPECT_EQ(run({"hosts", "import", plain.string()}).out, "0 hosts added to " + hostFile.string() + "\n");
}

// One bad line stops the whole import, every bad line named with its number, the list untouched.
TEST_F(HostsCommand, ImportOfAListWithBadLinesChangesNothing) {
    saveHostAddresses(hostFile, {"10.0.0.5"});
    const std::string before = readBytes(hostFile);
    const fs::path plain = folder / "hosts.txt";
    writeBytes(plain, "192.168.1.64\n192.168.1.65:99999\ncam-\xF0\x9F\x98\x80\n");
    const CliRun imported = run({"hosts", "import", plain.string()});
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_NE(imported.err.find("line 2: port '99999'"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("line 3: 'cam-"), std::string::npos) << imported.err;
    EXPECT_NE(imported.err.find("Nothing imported"), std::string::npos) << imported.err;
    EXPECT_EQ(readBytes(hostFile), before);

    const CliRun missing = run({"hosts", "import", (folder / "none.txt").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "Cannot open file " + (folder / "none.txt").string() + "\n");
}
