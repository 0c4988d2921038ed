// dvrfetch-cli query and download take a DVR's port from --port or from --host ADDRESS:PORT,
// and refuse a port no DVR can have, naming it, before anything is contacted.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"

using namespace dvr;

namespace {

struct AddressCli : ::testing::Test {
    test::TempFolder folder;
    std::string dir = folder.path();
    int runs = 0;

    std::unique_ptr<test::ChildProcess> cli(const std::string& command, std::vector<std::string> arguments) {
        // A settings file of the test's own: the user's own settings never reach a test.
        arguments.insert(arguments.begin(), {"--config", dir + "/dvrfetch.ini", command});
        for (const char* range : {"--from", test::kFrom, "--to", test::kTo, "--out"}) arguments.emplace_back(range);
        arguments.push_back(dir + "/out");
        const std::string name = dir + "/cli" + std::to_string(++runs);
        return std::make_unique<test::ChildProcess>(DVRFETCH_CLI_PATH, arguments, name + ".out", name + ".err");
    }
};

TEST_F(AddressCli, APortOutsideOneTo65535IsRefusedWithExitTwoAndItsName) {
    for (const std::string command : {"query", "download"}) {
        for (const std::string port : {"75437", "0", "-1", "9901x"}) {
            for (const auto& arguments : std::vector<std::vector<std::string>>{
                     {"--host", "127.0.0.2", "--port", port},
                     {"--host", "127.0.0.2:" + port},
                 }) {
                SCOPED_TRACE(command + " " + arguments[1] + (arguments.size() > 2 ? " --port " + port : ""));
                auto run = cli(command, arguments);
                EXPECT_EQ(run->wait(), 2) << run->err();
                EXPECT_NE(run->err().find("port '" + port + "' is not a number from 1 to 65535"), std::string::npos)
                    << run->err();
                EXPECT_EQ(run->out(), "");
                EXPECT_FALSE(std::filesystem::exists(dir + "/out"));  // nothing was made or asked
            }
        }
    }
}

// The host's own port wins over --port, which then is only the default for hosts without one.
TEST_F(AddressCli, HostWithAPortIsQueriedAndDownloadedOnThatPort) {
    nlohmann::json config = {{"recordings", nlohmann::json::array({test::recordingAt(0), test::recordingAt(1)})}};
    for (auto& recording : config["recordings"]) recording["size_kb"] = 64;
    test::Dvrsim sim(dir, "p", "127.0.0.2", 0, test::writeConfig(dir, "p.json", config));
    const std::string port = std::to_string(sim.port());
    const std::string hostFolder = dir + "/out/127_0_0_2_" + port;

    auto query = cli("query", {"--host", "127.0.0.2:" + port, "--port", "1", "--json"});
    ASSERT_EQ(query->wait(), 0) << query->err();
    const auto listing = nlohmann::json::parse(query->out());
    EXPECT_EQ(listing["count"], 2);
    EXPECT_EQ(listing["files"][0]["path"].get<std::string>().rfind(hostFolder + "/", 0), 0u) << listing.dump();

    auto download = cli("download", {"--host", "127.0.0.2:" + port, "--json"});
    ASSERT_EQ(download->wait(), 0) << download->err();
    const auto rows = nlohmann::json::parse(download->out());
    ASSERT_EQ(rows.size(), 1u) << download->out();
    EXPECT_EQ(rows[0]["host"], "127.0.0.2");
    EXPECT_EQ(rows[0]["port"], sim.port());
    EXPECT_TRUE(std::filesystem::exists(hostFolder + "/2024年5月1日10时0分0秒.mpg"));
}

}  // namespace
