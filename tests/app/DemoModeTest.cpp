// dvrfetch --demo without its window: the embedded simulated DVR, the demo folder and its host
// list, and what the user is told when the usual port is taken.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sim/SimFixture.h"
#include "app/DemoMode.h"
#include "hosts/HostFile.h"

namespace dvr::sim::test {
namespace {

class DemoModeTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = std::filesystem::current_path(); }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path previous_;
    std::filesystem::path root_ = scratchFolder("demo");
    std::filesystem::path folder_ = root_ / "nested" / "demo";  // created by the demo itself
};

TEST_F(DemoModeTest, ServesTheDemoSetFromAFolderWhoseHostListHoldsLoopback) {
    // Whoever holds 9901 (this test, or something else on the machine), the demo must move on.
    asio::io_context io;
    asio::ip::tcp::acceptor blocker(io);
    asio::error_code ignored;
    blocker.open(asio::ip::tcp::v4());
    blocker.bind({asio::ip::make_address("127.0.0.1"), DemoMode::kPreferredPort}, ignored);
    blocker.listen(1, ignored);

    DemoMode demo(folder_);
    EXPECT_NE(demo.port(), DemoMode::kPreferredPort);
    const auto notice = demo.portNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find(std::to_string(demo.port())), std::string::npos);
    EXPECT_NE(demo.titleSuffix().find("127.0.0.1:" + std::to_string(demo.port())), std::string::npos);

    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), folder_));
    // The entry carries the port: choosing it fills the dialog's port field.
    EXPECT_EQ(hostAddresses(loadHostFile(kDefaultHostFileName)),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(demo.port())});

    DeviceInfo info;
    std::int32_t error = 0;
    const SdkHandle login =
        standInSdk().CLIENT_LoginEx("127.0.0.1", demo.port(), "admin", "qorvu", 1, nullptr, &info, &error);
    ASSERT_NE(login, 0);
    EXPECT_EQ(info.channelCount, 16);
    ChannelNameBuffer names;
    std::int32_t count = 16;
    ASSERT_NE(standInSdk().queryChannelNames(login, &names, sizeof names, &count, 5000), 0);
    EXPECT_STRNE(names.slot[15], "");
    std::vector<RecordFileInfo> records(1000);
    const SdkTime from{1970, 1, 1, 0, 0, 0};
    const SdkTime to{2100, 1, 1, 0, 0, 0};
    EXPECT_NE(standInSdk().queryRecordFiles(login, 7, 0, &from, &to, nullptr, records.data(), 196000, &count, 1000, 0),
              0);
    EXPECT_EQ(count, 48);
    standInSdk().CLIENT_Logout(login);
}

}  // namespace
}  // namespace dvr::sim::test
