// The record query at full size: 16 channels × 1000 recordings from the simulated DVR, or
// with --per-channel=N (say 10000) channels that need several answers each: every channel
// then takes ceil(N / 999) record queries, each from the last recording's start.
//
//   SdkCallsOnly            login, channel names, 16 record queries, logout through the
//                           stand-in SDK library: the part we do not control.
//   JobBuildAndGridFill     runRecordQuery over the same records replayed from memory (the
//                           replay is a memcpy per channel), plus handing the rows to the
//                           dialog's file list model as the dialog does: our own cost.
//   BareStandardItemModel   the same 16,000 rows × 9 cells into a QStandardItemModel, the
//                           yardstick for a plain grid fill.
//   WholeQueryThroughDvrsim everything together, as the dialog runs it.
//
// Before the timings it prints the resident memory growth of one whole query plus fill in
// this fresh process (job, rows, model, the record buffer and the library's own buffers).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/DvrSimulator.h"
#include "sim/SimConfig.h"
#include "engine/TaskRegistry.h"
#include "app/NetFileListModel.h"
#include "query/RecordQuery.h"
#include "sdk/LibrarySdk.h"

using namespace dvr;

namespace {

constexpr int kChannels = 16;
int kPerChannel = 1000;  // --per-channel=N

// One channel's recordings through the SDK, page after page as RecordQuery asks for them;
// how many distinct recordings came (each later page repeats the last of the one before).
int queryChannelPaged(DvrSdk& sdk, SdkHandle login, int channel, const QueryRequest& request, RecordFileInfo* buffer) {
    SdkTime from = request.start;
    int total = 0;
    for (int page = 0;; ++page) {
        std::int32_t count = 0;
        sdk.queryRecordFiles(login, channel, 0, &from, &request.end, nullptr, buffer, kRecordsPerChannel * 196, &count,
                             1000, 0);
        total += page == 0 ? count : count - 1;
        if (count < kRecordsPerChannel) return total;
        from = buffer[count - 1].start;
    }
}

std::int64_t secondsOf(const SdkTime& time) {
    sim::WireTime wire;
    const std::int32_t fields[6] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
    std::copy(std::begin(fields), std::end(fields), wire.field);
    return sim::civilSeconds(wire);
}

sim::SimConfig fullDvr() {
    sim::SimConfig config;
    for (int channel = 1; channel <= kChannels; ++channel) config.channelNames.push_back("Camera " + std::to_string(channel));
    const std::int64_t first = *sim::parseCivilTime("2008-06-02 00:00:00");
    config.recordings.reserve(kChannels * kPerChannel);
    for (int channel = 1; channel <= kChannels; ++channel)
        for (int i = 0; i < kPerChannel; ++i) {
            sim::SimRecording r;
            r.channel = channel;
            r.start = first + i * 60;
            r.end = r.start + 59;
            r.sizeKb = 2048 + i;
            r.contentBytes = 1024;
            config.recordings.push_back(r);
        }
    return config;
}

struct Environment {
    sim::DvrSimulator dvr{fullDvr()};
    std::unique_ptr<LibrarySdk> sdk;
    QueryRequest request;
    std::string folder;

    Environment() {
        dvr.start("127.0.0.1", 0);
        SdkLibrarySettings settings;
        settings.libraryPath = STAND_IN_LIBRARY;
        sdk = std::make_unique<LibrarySdk>(settings);
        sdk->initialise(0, 0);
        folder = (std::filesystem::temp_directory_path() / ("dvrfetch-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder);
        // A month: room for 10,000 recordings a minute apart per channel.
        request = QueryRequest{{"127.0.0.1", dvr.port()}, 0, {2008, 6, 2, 0, 0, 0},
                               {2008, 7, 2, 0, 0, 0}, folder + "/"};
    }
    ~Environment() {
        dvr.stop();
        std::filesystem::remove_all(folder);
    }
};

Environment& environment() {
    static Environment instance;
    return instance;
}

// Replays what the DVR answered, from memory, so only our side is timed.
class ReplaySdk final : public DvrSdk {
public:
    ChannelNameBuffer names;
    std::vector<std::vector<RecordFileInfo>> records = std::vector<std::vector<RecordFileInfo>>(kChannels);

    std::int32_t initialise(std::int32_t, std::int32_t) override { return 1; }
    SdkHandle CLIENT_LoginEx(const char*, std::uint16_t, const char*, const char*, std::int32_t, void*,
                             DeviceInfo* device, std::int32_t*) override {
        device->channelCount = kChannels;
        return 1;
    }
    std::int32_t CLIENT_Logout(SdkHandle) override { return 1; }
    std::int32_t queryChannelNames(SdkHandle, ChannelNameBuffer* out, std::int32_t, std::int32_t*,
                                   std::int32_t) override {
        *out = names;
        return 1;
    }
    // Answers as the DVR does: from the first recording that still runs at `from`, as many as
    // the buffer holds.
    std::int32_t queryRecordFiles(SdkHandle, std::int32_t channel, std::int32_t, const SdkTime* from, const SdkTime*,
                                  const char*, RecordFileInfo* out, std::int32_t bytes, std::int32_t* count,
                                  std::int32_t, std::int32_t) override {
        const auto& found = records[static_cast<std::size_t>(channel)];
        const std::int64_t since = secondsOf(*from);
        const auto first = std::partition_point(found.begin(), found.end(),
                                                [&](const RecordFileInfo& r) { return secondsOf(r.end) < since; });
        const auto n = std::min<std::ptrdiff_t>(found.end() - first, bytes / 196);
        std::memcpy(out, &*first, static_cast<std::size_t>(n) * sizeof(RecordFileInfo));
        *count = static_cast<std::int32_t>(n);
        return 1;
    }
    SdkHandle downloadRecordFile(SdkHandle, const RecordFileInfo*, const char*, DownloadProgressCallback,
                                 SdkUserValue) override {
        return 0;
    }
    std::int32_t stopDownload(SdkHandle) override { return 1; }
};

ReplaySdk& replay() {
    static ReplaySdk instance = [] {
        // What the DVR answered, channel by channel, in the bytes the library wrote.
        ReplaySdk captured;
        RecordQuery query;
        const QueryResult full = query.run(*environment().sdk, LoginAccount{}, environment().request);
        captured.names = query.channelNames();
        for (std::size_t i = 0; i < full.rows.size(); ++i)
            captured.records[static_cast<std::size_t>(full.rows[i].channel - 1)].push_back(*full.job->infos[i]);
        return captured;
    }();
    return instance;
}

// What the dialog does with the rows while the session is open.
void fillGrid(NetFileListModel& grid, const QueryResult& result) { grid.setRows(result); }

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void BM_SdkCallsOnly(benchmark::State& state) {
    DvrSdk& sdk = *environment().sdk;
    const QueryRequest& request = environment().request;
    std::vector<RecordFileInfo> buffer(kRecordsPerChannel);
    for (auto _ : state) {
        DeviceInfo device;
        std::int32_t error = 0;
        const SdkHandle login = sdk.CLIENT_LoginEx("127.0.0.1", static_cast<std::uint16_t>(environment().dvr.port()),
                                                   "admin", "qorvu", 1, nullptr, &device, &error);
        if (login == 0) state.SkipWithError("login failed");
        ChannelNameBuffer names;
        std::int32_t channelCount = device.channelCount;
        sdk.queryChannelNames(login, &names, 512, &channelCount, 5000);
        int total = 0;
        for (int channel = 0; channel < kChannels; ++channel)
            total += queryChannelPaged(sdk, login, channel, request, buffer.data());
        sdk.CLIENT_Logout(login);
        if (total != kChannels * kPerChannel) state.SkipWithError("the DVR did not answer all records");
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_JobBuildAndGridFill(benchmark::State& state) {
    ReplaySdk& sdk = replay();
    NetFileListModel grid;
    for (auto _ : state) {
        const QueryResult result = RecordQuery().run(sdk, LoginAccount{}, environment().request,
                                                  [&](const QueryResult& shown) { fillGrid(grid, shown); });
        if (grid.rowCount() != kChannels * kPerChannel) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(result.job.get());
    }
}

void BM_BareStandardItemModel(benchmark::State& state) {
    ReplaySdk& sdk = replay();
    const QueryResult result = RecordQuery().run(sdk, LoginAccount{}, environment().request);
    for (auto _ : state) {
        QStandardItemModel model(0, kFileListColumns);
        for (int row = 0; row < static_cast<int>(result.rows.size()); ++row) {
            const QueryRow& file = result.rows[static_cast<std::size_t>(row)];
            QList<QStandardItem*> items;
            items.reserve(kFileListColumns);
            auto* check = new QStandardItem;
            check->setCheckable(true);
            check->setCheckState(Qt::Checked);
            items << check << new QStandardItem(QString::fromStdString(file.startText))
                  << new QStandardItem(QString::fromStdString(file.endText)) << new QStandardItem
                  << new QStandardItem(QString::number(file.sizeKb)) << new QStandardItem
                  << new QStandardItem(QString::number(file.number)) << new QStandardItem
                  << new QStandardItem(QString::number(file.channel) + QString::fromUtf8("通道"));
            model.appendRow(items);
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_WholeQueryThroughDvrsim(benchmark::State& state) {
    NetFileListModel grid;
    for (auto _ : state) {
        const QueryResult result = RecordQuery().run(*environment().sdk, LoginAccount{}, environment().request,
                                                  [&](const QueryResult& shown) { fillGrid(grid, shown); });
        if (result.total != kChannels * kPerChannel) state.SkipWithError("wrong total");
    }
}

BENCHMARK(BM_SdkCallsOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JobBuildAndGridFill)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareStandardItemModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WholeQueryThroughDvrsim)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One full exchange without building anything: what the library (and, in this process, the
// simulator serving it) keep for a 16,000-record answer.
void sdkExchange() {
    DvrSdk& sdk = *environment().sdk;
    std::vector<RecordFileInfo> buffer(kRecordsPerChannel);
    DeviceInfo device;
    std::int32_t error = 0;
    const SdkHandle login = sdk.CLIENT_LoginEx("127.0.0.1", static_cast<std::uint16_t>(environment().dvr.port()),
                                               "admin", "qorvu", 1, nullptr, &device, &error);
    ChannelNameBuffer names;
    std::int32_t channelCount = device.channelCount;
    sdk.queryChannelNames(login, &names, 512, &channelCount, 5000);
    for (int channel = 0; channel < kChannels; ++channel)
        queryChannelPaged(sdk, login, channel, environment().request, buffer.data());
    sdk.CLIENT_Logout(login);
}

void printMemoryGrowth() {
    environment();  // simulator up and the library loaded before the first reading
    const long start = residentKb();
    sdkExchange();
    const long afterExchange = residentKb();
    std::printf("memory: one SDK exchange alone (library + in-process simulator): %.1f MB\n",
                static_cast<double>(afterExchange - start) / 1024.0);

    auto grid = std::make_unique<NetFileListModel>();
    std::shared_ptr<FileInfo> job;
    {
        const QueryResult result = RecordQuery().run(*environment().sdk, LoginAccount{}, environment().request,
                                                  [&](const QueryResult& shown) { fillGrid(*grid, shown); });
        job = result.job;
        std::printf("memory: query + grid fill of %d rows, with the query result still held: %.1f MB "
                    "(%.1f MB from a cold start)\n",
                    result.total, static_cast<double>(residentKb() - afterExchange) / 1024.0,
                    static_cast<double>(residentKb() - start) / 1024.0);
    }
    std::printf("memory: once the dialog holds only the job and the grid: %.1f MB (%.1f MB from a cold start)\n",
                static_cast<double>(residentKb() - afterExchange) / 1024.0,
                static_cast<double>(residentKb() - start) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Our own flag is taken out before the benchmark library sees the arguments.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--per-channel=", 14) == 0)
            kPerChannel = std::atoi(argv[i] + 14);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::printf("%d channels x %d recordings\n", kChannels, kPerChannel);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    printMemoryGrowth();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
