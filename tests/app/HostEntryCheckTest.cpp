/*
 * Tests two parts of host list handling. hostEntryProblem classifies a typed host entry against
 * the hosts already listed. prepareHostListFile settles the host list file in a data folder and
 * imports an earlier list into it only once.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>

#include "app/HostEntryCheck.h"
#include "app/HostListLocation.h"

using namespace dvr;

namespace {

struct EntryCase {
    const char* entry;
    // nullopt means the entry is accepted.
    std::optional<HostEntryProblem> problem;
};

// The existing list for the duplicate checks: one bare address and one name with port 9901.
const std::vector<std::string> kListed{"192.168.0.22", "dvr.example.org:9901"};

}  // namespace

TEST(HostEntryCheck, AcceptsAddressesAndNamesAndSaysWhatIsWrongWithTheRest) {
    // An IPv4 or IPv6 address or a host name, with an optional port in range, passes. Blank or
    // whitespace-only text is Blank, malformed address, bracket or name text is NotAnAddress, and
    // port 0 or 99999 is BadPort. Duplicate checks compare names case-insensitively and treat port
    // 9901 the same as no port, in both directions.
    const EntryCase cases[] = {
        {"10.0.0.5", std::nullopt},
        {"10.0.0.5:9901", std::nullopt},
        {"::1", std::nullopt},
        {"fe80::1:2", std::nullopt},
        {"[2001:db8::7]:8000", std::nullopt},
        {"::ffff:10.0.0.1", std::nullopt},
        {"1:2:3:4:5:6:7:8", std::nullopt},
        {"dvr-7", std::nullopt},
        {"dvr.example.net", std::nullopt},
        {"", HostEntryProblem::Blank},
        {"   ", HostEntryProblem::Blank},
        {"not an ip!", HostEntryProblem::NotAnAddress},
        {"256.1.1.1", HostEntryProblem::NotAnAddress},
        {"10.0.0", HostEntryProblem::NotAnAddress},
        {"1:2:3:4:5:6:7:8:9", HostEntryProblem::NotAnAddress},
        {"1::2::3", HostEntryProblem::NotAnAddress},
        {"-dvr.example.org", HostEntryProblem::NotAnAddress},
        {"dvr_7", HostEntryProblem::NotAnAddress},
        {"[::1", HostEntryProblem::NotAnAddress},
        {"10.0.0.5:0", HostEntryProblem::BadPort},
        {"10.0.0.5:99999", HostEntryProblem::BadPort},
        {"192.168.0.22", HostEntryProblem::AlreadyListed},
        {"DVR.example.ORG:9901", HostEntryProblem::AlreadyListed},
        {"dvr.example.org", HostEntryProblem::AlreadyListed},    // the default port left out
        {"192.168.0.22:9901", HostEntryProblem::AlreadyListed},  // the default port written out
        {"192.168.0.22:9902", std::nullopt},
    };
    for (const auto& [entry, problem] : cases) EXPECT_EQ(hostEntryProblem(entry, kListed), problem) << entry;
}

TEST(HostListLocation, AnEarlierListIsImportedOnceAndThenTheDataFolderKeepsItsOwn) {
    QTemporaryDir root;
    const QString data = root.filePath("data/dvrfetch");
    const QString current = root.filePath("current");
    const QString beside = root.filePath("beside");
    QDir().mkpath(current);
    QDir().mkpath(beside);
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // At first only the program-folder candidate has a list, so that one is imported into the data
    // folder.
    write(beside + "/IPAddress.dat", "beside");

    // The current directory is looked at before the program's own folder.
    const auto first = prepareHostListFile(data, {current, beside});
    EXPECT_EQ(first, std::filesystem::path((data + "/IPAddress.dat").toStdU16String()));
    EXPECT_EQ(read(first), "beside");

    // Now both candidates hold lists and the program folder's has changed. Even so, the data
    // folder keeps its own copy, and the source file is left as written.
    write(current + "/IPAddress.dat", "current");
    write(beside + "/IPAddress.dat", "beside, changed");
    EXPECT_EQ(read(prepareHostListFile(data, {current, beside})), "beside");  // imported once only
    EXPECT_EQ(read(std::filesystem::path((beside + "/IPAddress.dat").toStdU16String())), "beside, changed");
}

TEST(HostListLocation, WithoutAnEarlierListTheDataFolderIsMadeAndStaysEmpty) {
    QTemporaryDir root;
    const QString data = root.filePath("data");
    // No candidate holds a list. The data folder is still created, and the returned path names a
    // file that does not exist yet.
    const auto file = prepareHostListFile(data, {root.filePath("nowhere")});
    EXPECT_TRUE(QDir(data).exists());
    EXPECT_FALSE(std::filesystem::exists(file));
}
