#pragma once
// Shared set-up for engine tests: a session per test over a fake SDK and a plain task list, an
// owning thread that records what the engine posts to it, a job of files with chosen sizes and
// selection, and task rows made the way the new-task dialog makes them.

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/DownloadSession.h"
#include "tests/support/DownloadSessionProbe.h"
#include "engine/PlainTaskList.h"
#include "tests/support/FakeSdk.h"

namespace dvr::test {

/// An owning thread that keeps what is posted to it: the two messages are recorded, other work
/// waits until the test runs it with runPosted().
class RecordingOwner : public OwningThread {
public:
    void postStartTask(TaskKey task) override {
        std::lock_guard lock(mutex);
        starts.push_back(task);
    }
    void postLogout(SdkHandle loginHandle) override {
        std::lock_guard lock(mutex);
        logouts.push_back(loginHandle);
    }
    void post(Work work) override {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(work));
    }
    void postAfter(std::chrono::milliseconds, Work work) override { post(std::move(work)); }
    /// The test's own thread is the owning thread.
    bool isOwningThread() const override { return std::this_thread::get_id() == thread; }

    std::vector<SdkHandle> loggedOut() {
        std::lock_guard lock(mutex);
        return logouts;
    }
    /// Runs what has been posted so far; how many items ran. What they post in turn (or a
    /// worker posts meanwhile) waits for the next call, so a count does not depend on how fast
    /// the workers are.
    int runPosted() {
        std::deque<Work> due;
        {
            std::lock_guard lock(mutex);
            due.swap(posted);
        }
        for (Work& work : due) work();
        return static_cast<int>(due.size());
    }

    std::mutex mutex;
    const std::thread::id thread = std::this_thread::get_id();
    std::vector<TaskKey> starts;
    std::vector<SdkHandle> logouts;
    std::deque<Work> posted;
};

/// A folder of this test program's own for jobs that name none: test programs run side by
/// side, and the engine moves files into place by name. Removed when the program ends (ctest
/// starts one program per test, so a folder left behind each time would pile up).
inline const std::string& jobFolder() {
    struct OwnFolder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("dvrfetch-engine-jobs-" + std::to_string(std::random_device{}()));
        std::string withSeparator = path.string() + "/";
        OwnFolder() { std::filesystem::create_directories(path); }
        OwnFolder(const OwnFolder&) = delete;
        OwnFolder& operator=(const OwnFolder&) = delete;
        ~OwnFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const OwnFolder folder;
    return folder.withSeparator;
}

/// A job of files with the given sizes (KB); `selected` flags default to all 1.
inline std::shared_ptr<FileInfo> makeJob(const std::vector<std::int32_t>& sizes, std::vector<std::int32_t> selected = {},
                                         const std::string& directory = jobFolder()) {
    auto job = std::make_shared<FileInfo>();
    if (selected.empty()) selected.assign(sizes.size(), 1);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto info = std::make_unique<RecordFileInfo>();
        info->size = sizes[i];
        info->start.second = static_cast<std::int32_t>(i);
        job->infos.push_back(std::move(info));
        job->names.push_back(directory + "file" + std::to_string(i) + ".mpg");
        job->done.push_back(0);
        job->selected.push_back(selected[i]);
        job->count += 1;
        job->totalSize += sizes[i];
        if (selected[i] == 1) {
            job->selectedCount += 1;
            job->selectedSize += sizes[i];
        }
    }
    return job;
}

/// Adds tasks to a session the way the new-task dialog does, and reads them back.
class TaskTable {
public:
    explicit TaskTable(DownloadSession& session) : session_(session) {}
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    /// A row in "正在连接" with the dialog's cells and the task's key in its Identity cell.
    TaskKey add(std::shared_ptr<FileInfo> job, const std::string& address = "127.0.0.2", std::uint16_t port = 9901) {
        TaskRow& row = session_.taskList().appendRow();
        row.setCellText(TaskCell::Address, address);
        row.setCellText(TaskCell::Port, std::to_string(port));
        row.setCellText(TaskCell::Channel, "全");
        row.setCellText(TaskCell::FileCount, std::to_string(job->selectedCount));
        row.setCellText(TaskCell::State, "正在连接");
        row.setCellText(TaskCell::TotalSize, std::to_string(job->selectedSize / 1024) + " M");
        const TaskKey key = session_.addTask(std::move(job), row, {address, port});
        row.setCellText(TaskCell::Identity, taskKeyText(key));
        keys_.push_back(key);
        return key;
    }

    TaskRow& row(TaskKey key) {
        std::lock_guard lock(DownloadSessionProbe(session_).lock());
        return *DownloadSessionProbe(session_).tasks().find(key)->row;
    }
    /// A copy of the task record as it stands.
    DownloadTask snapshot(TaskKey key) {
        std::lock_guard lock(DownloadSessionProbe(session_).lock());
        const DownloadTask* task = DownloadSessionProbe(session_).tasks().find(key);
        return *task;
    }
    bool exists(TaskKey key) {
        std::lock_guard lock(DownloadSessionProbe(session_).lock());
        return DownloadSessionProbe(session_).tasks().find(key) != nullptr;
    }
    std::string cell(TaskKey key, TaskCell cell) { return row(key).cellText(cell); }
    /// A report for the task's current download, as the SDK sends it (with the request's own
    /// user value), once the engine's workers have made the requests handed to them; waits for
    /// what the report hands to the workers in turn.
    void report(TaskKey key, std::int32_t totalKb, std::int32_t receivedKb) {
        session_.waitForWorkers();
        const SdkUserValue request = snapshot(key).requestId;
        dvrfetchProgressCallback(0, totalKb, receivedKb, request);
        session_.waitForWorkers();
    }
    void endOfFile(TaskKey key) { report(key, 0, kFileEnded); }
    const std::vector<TaskKey>& keys() const { return keys_; }
    bool inTaskRows(const TaskRow& row) {
        return DownloadSessionProbe(session_).timesInTaskRows(row) > 0;
    }

private:
    DownloadSession& session_;
    std::vector<TaskKey> keys_;
};

/// The classic counting: no retries, and a file counts as done whatever arrived. The fake SDK
/// writes no files, so tests of the completeness check and of retries ask for them.
inline TransferPolicy classicPolicy() {
    TransferPolicy policy;
    policy.retries = 0;
    policy.checkComplete = false;
    return policy;
}

/// A session over a fake SDK and a plain task list, made fresh for every test.
struct EngineTest : ::testing::Test {
    EngineTest() { session.setTransferPolicy(classicPolicy()); }
    FakeSdk sdk;
    PlainTaskList list;
    RecordingOwner poster;
    DownloadSession session{sdk, list, poster};
    TaskRunner& runner = DownloadSessionProbe(session).runner();
    TaskTable tasks{session};
};

}  // namespace dvr::test
