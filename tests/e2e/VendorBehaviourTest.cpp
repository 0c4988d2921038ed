// The same downloads under each way a vendor's SDK library may behave (the stand-in library's
// DVRSDK_SIM_BEHAVIOUR, set per run by ctest): whole files done and byte-identical, a cut and a
// stalled file failed with their reasons, a refused request refused, three files over one login
// without a request refused for overlapping the previous transfer; the same counts and exit
// codes every time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/LoopOwningThread.h"
#include "engine/PlainTaskList.h"
#include "engine/RecordingFiles.h"
#include "query/RecordQuery.h"
#include "query/SavePaths.h"
#include "query/TaskCreation.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/TempFolder.h"
#include "text/TimeText.h"

using namespace dvr;
using namespace std::chrono_literals;

namespace {

// Returns an empty string when the variable is unset.
std::string behaviour() {
    const char* text = std::getenv("DVRSDK_SIM_BEHAVIOUR");
    return text ? text : "";
}

// dir is initialised from folder, which is declared first, so the path exists by then; every query
// saves under one out folder.
struct VendorBehaviour : ::testing::Test {
    test::TempFolder folder;
    std::string dir = folder.path();
    PlainTaskList list;
    MessageLoop loop;
    LoopOwningThread owner{loop, test::standInSdk(), list};
    std::vector<TaskKey> keys;

    VendorBehaviour() {
        TransferPolicy policy;
        // No retries, so each fault fails on its first attempt and the counts stay 3 done and 3
        // failed whatever the behaviour.
        policy.retries = 0;
        policy.stallSeconds = 1;
        owner.session().setTransferPolicy(policy);
        owner.startMonitor(200ms);
    }
    ~VendorBehaviour() override { owner.shutdown(keys); }

    QueryResult query(const std::string& host, std::uint16_t port) {
        QueryRequest request;
        request.dvr = {host, port};
        request.start = *parseTimeText(test::kFrom);
        request.end = *parseTimeText(test::kTo);
        request.outputDirectory = withTrailingSeparator(dir + "/out");
        std::filesystem::create_directories(dir + "/out");
        return RecordQuery().run(test::standInSdk(), LoginAccount{}, request);
    }
    // Pumps the loop in 20 ms slices until done() holds, returning false once the limit passes.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto deadline = MessageLoop::Clock::now() + limit;
        while (!done()) {
            if (MessageLoop::Clock::now() > deadline) return false;
            loop.runUntil(MessageLoop::Clock::now() + 20ms);
        }
        return true;
    }
};

TEST_F(VendorBehaviour, WholeFilesAreDoneAndFaultsFailWithTheirReasons) {
    SCOPED_TRACE("DVRSDK_SIM_BEHAVIOUR=" + behaviour());
    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    // Appends a recording for the slot and returns a reference to it; the reference is used only
    // within its own statement, since a later push_back may move the elements.
    const auto add = [&](int slot) -> nlohmann::json& {
        config["recordings"].push_back(test::recordingAt(slot));
        return config["recordings"].back();
    };
    // 300 × 1024 + 9 = 307,209 bytes, ending in a partial KB.
    add(0)["file"] = test::writeRecording(dir, "whole0.bin", 300 * 1024 + 9);  // a last partial KB
    add(1)["size_kb"] = 512;
    config["recordings"][1]["drop_after_kb"] = 100;
    add(2)["size_kb"] = 512;
    config["recordings"][2]["stall_after_kb"] = 64;
    add(3)["size_kb"] = 64;
    config["recordings"][3]["refuse_download"] = true;
    // 1536 × 1024 = 1,572,864 bytes.
    add(4)["file"] = test::writeRecording(dir, "whole4.bin", 1536 * 1024);  // past a buffering library's hold
    add(5)["file"] = test::writeRecording(dir, "whole5.bin", 200 * 1024);
    test::Dvrsim sim(dir, "sim", "127.0.0.1", 0, test::writeConfig(dir, "sim.json", config));

    const QueryResult job = query("127.0.0.1", sim.port());
    ASSERT_EQ(job.total, 6);
    keys.push_back(startDownloadTask(owner.session(), job.job,
                                     {{"127.0.0.1", sim.port()}, "全", withTrailingSeparator(dir + "/out")}));
    const TaskKey key = keys.back();
    // Waits for settled() rather than for a phase, so the snapshot below holds every file's
    // outcome.
    ASSERT_TRUE(runUntil([&] { return owner.session().snapshot(key)->settled(); }));

    const TaskSnapshot task = *owner.session().snapshot(key);
    EXPECT_EQ(task.done, 3);
    EXPECT_EQ(task.failed, 3);
    const std::vector<FailureReason> reasons = {FailureReason::None,    FailureReason::Cut,  FailureReason::Stalled,
                                                FailureReason::Refused, FailureReason::None, FailureReason::None};
    // An empty source marks a file expected to fail; the others are compared byte for byte with
    // their source.
    const std::vector<std::string> sources = {"whole0.bin", "", "", "", "whole4.bin", "whole5.bin"};
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const std::string& name = job.job->names[i];
        EXPECT_EQ(task.files[i].reason, reasons[i]) << task.files[i].failureText();
        if (!sources[i].empty()) {
            EXPECT_EQ(task.files[i].outcome, FileOutcome::Downloaded);
            EXPECT_TRUE(test::readWholeFile(name) == test::readWholeFile(dir + "/" + sources[i]))
                << "not byte-identical: " << fileSizeOf(name) << " bytes";
            EXPECT_FALSE(std::filesystem::exists(partPathOf(name)));
        } else {
            EXPECT_EQ(task.files[i].outcome, FileOutcome::Failed);
            EXPECT_FALSE(std::filesystem::exists(name)) << "nothing partial under a recording's name";
        }
    }
    // The cut file says how much of it arrived; its partial bytes stay as NAME.part.
    EXPECT_EQ(task.files[1].failureText(), "cut: 102,400 of 524,288 bytes");
    // 102,400 bytes, the same figure the failure text reports.
    EXPECT_EQ(fileSizeOf(partPathOf(job.job->names[1])), 100u * 1024);
}

#if !defined(_WIN32)
// The command line over one login: 2 channels × 3 recordings of 200 KB, every one whole.
TEST_F(VendorBehaviour, TheCommandLineFetchesEveryWholeFileAndExitsZero) {
    SCOPED_TRACE("DVRSDK_SIM_BEHAVIOUR=" + behaviour());
    nlohmann::json config = {{"recordings", nlohmann::json::array()}};
    std::set<std::string> expected;
    // Two channels of three 200 KB recordings each make six files; expected holds their contents.
    for (int channel = 1; channel <= 2; ++channel)
        for (int slot = 0; slot < 3; ++slot) {
            const std::string source = "c" + std::to_string(channel) + "s" + std::to_string(slot) + ".bin";
            config["recordings"].push_back(test::recordingAt(slot, channel));
            config["recordings"].back()["file"] = test::writeRecording(dir, source, 200 * 1024);
            expected.insert(test::readWholeFile(dir + "/" + source));
        }
    test::Dvrsim sim(dir, "sim", "127.0.0.1", 0, test::writeConfig(dir, "sim.json", config));
    // Runs the command-line program with no retries and JSON output, with stdout and stderr
    // captured to files in the temp folder.
    test::ChildProcess cli(DVRFETCH_CLI_PATH,
                           {"--config", dir + "/dvrfetch.ini", "download", "--host", "127.0.0.1", "--port",
                            std::to_string(sim.port()), "--from", test::kFrom, "--to", test::kTo, "--out", dir + "/out",
                            "--retries", "0", "--json"},
                           dir + "/cli.out", dir + "/cli.err");
    // On a non-zero exit, both captured outputs are printed.
    ASSERT_EQ(cli.wait(), 0) << cli.out() << cli.err();
    const auto rows = nlohmann::json::parse(cli.out());
    // One row, for the one DVR.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["done"], 6) << rows[0].dump();
    std::set<std::string> saved;
    std::size_t parts = 0;
    // Walks the output tree, collecting the contents of each .mpg file and counting .part files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/out")) {
        if (entry.path().extension() == ".mpg") saved.insert(test::readWholeFile(entry.path().string()));
        // Stops the walk as soon as more than six distinct contents appear.
        ASSERT_LT(saved.size(), 7u);
        if (entry.path().extension() == ".part") ++parts;
    }
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected) << "the saved files are not the recordings";
    // Every transfer ended whole, so no part file remains.
    EXPECT_EQ(parts, 0u);
}
#endif

}  // namespace
