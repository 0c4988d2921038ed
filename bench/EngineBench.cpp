// The engine's hot paths: one ordinary progress report through the SDK callback (against a
// bare lock/unlock with two stores under the same lock), and one monitor tick over many
// downloading tasks.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <vector>

#include "engine/PlainTaskList.h"
#include "tests/support/DownloadSessionProbe.h"
#include "engine/TaskRunner.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"

namespace {

using namespace dvr;

/// A runner with `count` tasks logged in and downloading their first file.
struct DownloadingTasks {
    explicit DownloadingTasks(int count) {
        for (int i = 0; i < count; ++i) {
            keys.push_back(tasks.add(test::makeJob({100000, 100000})));
            runner.startTask(keys.back());
        }
    }
    test::FakeSdk sdk;
    PlainTaskList list;
    test::RecordingOwner poster;
    DownloadSession session{sdk, list, poster};
    TaskRunner& runner = DownloadSessionProbe(session).runner();
    test::TaskTable tasks{session};
    std::vector<TaskKey> keys;
};

std::unique_ptr<DownloadingTasks> reportingTasks;

void setUpReporters(const benchmark::State&) { reportingTasks = std::make_unique<DownloadingTasks>(16); }
void tearDownReporters(const benchmark::State&) { reportingTasks.reset(); }

void BM_ProgressReport(benchmark::State& state) {
    const auto key = static_cast<SdkUserValue>(reportingTasks->keys[static_cast<std::size_t>(state.thread_index())]);
    std::int32_t received = 0;
    std::int32_t last = 0;
    for (auto _ : state) {
        dvrfetchProgressCallback(1, 100000, received, key);
        last = received;
        received = (received + 1) & 0xffff;
    }
    // Make sure the reports really reached the task rather than being dropped.
    std::lock_guard lock(DownloadSessionProbe(reportingTasks->session).lock());
    const DownloadTask* task = DownloadSessionProbe(reportingTasks->session).tasks().find(static_cast<TaskKey>(key));
    if (!task || task->fileDone != last || task->remainingSize != 200000 - last)
        state.SkipWithError("the reports did not reach the task");
}
BENCHMARK(BM_ProgressReport)->Setup(setUpReporters)->Teardown(tearDownReporters)->Threads(1)->Threads(16)->UseRealTime();

// The floor: the same lock taken and released around two stores, nothing else.
struct Counters {
    std::int32_t fileDone = 0;
    std::int32_t remainingSize = 0;
};
Counters bareCounters[16];
std::mutex bareLock;

void BM_BareLockTwoStores(benchmark::State& state) {
    Counters& counters = bareCounters[state.thread_index()];
    std::int32_t received = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(bareLock);
            counters.fileDone = received;
            counters.remainingSize = 100000 - received;
        }
        benchmark::DoNotOptimize(counters);
        received = (received + 1) & 0xffff;
    }
}
BENCHMARK(BM_BareLockTwoStores)->Threads(1)->Threads(16)->UseRealTime();

void BM_MonitorTick(benchmark::State& state) {
    DownloadingTasks downloading(static_cast<int>(state.range(0)));
    for (const TaskKey key : downloading.keys)
        dvrfetchProgressCallback(1, 100000, 1500, static_cast<SdkUserValue>(key));
    for (auto _ : state) downloading.runner.monitorTick();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MonitorTick)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
