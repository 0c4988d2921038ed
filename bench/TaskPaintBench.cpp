// Painting the task list in the English interface: 200 rows in every state, each cell shown
// through the translating delegate, rendered offscreen into an image. The English view formats
// its texts from the tasks' typed progress; this is what a repaint of a full window costs.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTreeView>

#include <string>

#include "app/InterfaceTranslation.h"
#include "app/MainWindow.h"
#include "engine/TaskCell.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/RecordingPrompt.h"

namespace {

using namespace dvr;

constexpr int kRows = 200;

// Row i as a task at some point of its life: connecting, downloading, retrying, finished
// whole, partly or with nothing, unable to connect.
void fillRow(TaskRow& row, int i) {
    TaskProgress progress;
    progress.fileCount = 10;
    progress.selectedKb = 10 * 51200;
    progress.loggedIn = true;
    row.setCellText(TaskCell::Address, "192.168.0." + std::to_string(i % 250 + 1));
    row.setCellText(TaskCell::Port, "9901");
    row.setCellText(TaskCell::Channel, i % 2 ? "全" : std::to_string(i % 16 + 1));
    row.setCellText(TaskCell::FileCount, "10");
    row.setCellText(TaskCell::TotalSize, "500 M");
    row.setCellText(TaskCell::LoginState, "成功");
    switch (i % 6) {
    case 0:
        progress.phase = TaskPhase::Connecting;
        progress.loggedIn.reset();
        row.setCellText(TaskCell::State, "正在连接");
        row.setCellText(TaskCell::LoginState, "");
        break;
    case 1:
    case 2:
        progress.phase = TaskPhase::Downloading;
        progress.done = i % 10;
        progress.kbEnded = progress.done * 51200;
        progress.fileKb = 20000;
        progress.fileTotalKb = 51200;
        progress.rateKbps = 2400;
        progress.remainingSeconds = 3725 + i;
        row.setCellText(TaskCell::State, "正在下载");
        row.setCellText(TaskCell::Rate, "2400 kbps");
        row.setCellText(TaskCell::RemainingTime, "1小时2分5秒");
        break;
    case 3:
        progress.phase = TaskPhase::Downloading;
        progress.retrying = true;
        progress.retryFiles = 3;
        progress.retryEnded = 1;
        progress.done = 7;
        progress.failed = 3;
        row.setCellText(TaskCell::State, "正在下载");
        break;
    case 4:
        progress.phase = TaskPhase::Finished;
        progress.done = i % 3 == 0 ? 10 : 4;
        progress.failed = 10 - progress.done;
        row.setCellText(TaskCell::State, "下载完成");
        break;
    default:
        progress.phase = TaskPhase::ConnectFailed;
        progress.loggedIn = false;
        row.setCellText(TaskCell::State, "连接失败");
        row.setCellText(TaskCell::LoginState, "失败");
        break;
    }
    progress.percent = progress.done * 10;
    row.setCellText(TaskCell::DoneCount, std::to_string(progress.done));
    row.setCellText(TaskCell::FailedCount, std::to_string(progress.failed));
    row.setCellText(TaskCell::Progress, std::to_string(progress.done * 10) + "%");
    row.setProgress(progress);
}

void BM_PaintTaskRowsInEnglish(benchmark::State& state) {
    const InterfaceTranslation translation(QString::fromLatin1(InterfaceTranslation::kEnglish));
    if (!translation.installed()) {
        state.SkipWithError("the English translation is not installed");
        return;
    }
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    MainWindow form(sdk, prompt);
    for (int i = 0; i < kRows; ++i) fillRow(form.taskList().appendRow(), i);
    form.taskList().flushChanges();
    QTreeView& view = form.taskView();
    // Tall enough that every row is on screen and painted.
    view.resize(1200, view.sizeHintForRow(0) * (kRows + 2) + 40);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = kRows;
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PaintTaskRowsInEnglish)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
