// How long the main window's event loop keeps a posted event waiting while tasks report
// progress 1,000 times a second each. A probe thread posts a time-stamped event every 5 ms;
// the window's thread records how late each one is handled. Prints percentiles.
//
//   event_loop_latency_bench          200 tasks, all reporting
//   event_loop_latency_bench faults   10 tasks: one DVR never answers its download request,
//                                     one stalls mid-transfer (the watchdog stops it), eight
//                                     report; also prints how long each monitor tick takes

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "tests/support/DownloadSessionProbe.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/RecordingPrompt.h"

namespace {

using namespace dvr;
using Clock = std::chrono::steady_clock;

// 200 tasks at 1,000 reports a second each give a goal of 200,000 reports a second. These are
// spread over 8 threads, 25 tasks per thread.
constexpr int kTasks = 200;
constexpr int kReportsPerSecond = 1000;
constexpr int kReporterThreads = 8;
constexpr auto kRun = std::chrono::seconds(6);
// Over the 6 s run, one probe every 5 ms gives about 1,200 probes.
constexpr auto kProbeEvery = std::chrono::milliseconds(5);

class Probe final : public QEvent {
public:
    // The event type number must match the check in ProbeReceiver::event.
    explicit Probe(Clock::time_point sent) : QEvent(static_cast<QEvent::Type>(QEvent::User + 77)), sent(sent) {}
    Clock::time_point sent;
};

class ProbeReceiver final : public QObject {
public:
    std::vector<double> delaysMs;
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User + 77) return QObject::event(event);
        // The delay runs from posting to handling on the window's thread, in milliseconds.
        delaysMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Probe*>(event)->sent).count());
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used only when none is set, so the benchmark runs without a
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const bool faults = argc > 1 && std::string(argv[1]) == "faults";
    const int taskCount = faults ? 10 : kTasks;
    test::FakeSdk sdk;
    // With faults: the first task's DVR holds every download request for 10 s.
    sdk.onDownload = [&](const test::FakeSdk::DownloadRequest& request) {
        // Ten seconds outlasts the 6 s run, so the silent task's request stays in flight until the
        // end.
        if (faults && request.savePath.find("/silent/") != std::string::npos) std::this_thread::sleep_for(std::chrono::seconds(10));
        // Adding 100 to the download count gives each download a distinct nonzero handle.
        return SdkHandle{100 + static_cast<SdkHandle>(sdk.downloadCount.load())};
    };
    test::RecordingPrompt prompt;
    MainWindow form(sdk, prompt);
    TransferPolicy policy = test::classicPolicy();
    // A 2 s stall limit lets the ticks at 3 s and 6 s stop the stalled task within the run.
    policy.stallSeconds = 2;
    form.session().setTransferPolicy(policy);
    form.show();
    test::TaskTable tasks(form.session());
    std::vector<TaskKey> keys;
    std::vector<SdkUserValue> reporting;  // the user values of the downloads that report
    for (int i = 0; i < taskCount; ++i) {
        // The save path picks each task's role: task 0 silent, task 1 stalled, the rest ordinary.
        const std::string where = faults && i == 0 ? "/tmp/silent/" : faults && i == 1 ? "/tmp/stalled/" : "/tmp/";
        keys.push_back(tasks.add(test::makeJob({1000000, 1000000}, {}, where)));
        const auto target = DownloadSessionProbe(form.session()).runner().prepareStart(keys.back());
        DownloadSessionProbe(form.session()).runner().finishStart(keys.back(), TaskRunner::login(form.session().sdk(), *target));
    }
    QElapsedTimer startClock;
    startClock.start();
    // Starting at index 2 under faults leaves the silent and stalled tasks out of the reporters.
    // The stalled one therefore never gets progress, and the watchdog stops it.
    for (std::size_t i = faults ? 2 : 0; i < keys.size(); ++i) {
        while (tasks.snapshot(keys[i]).downloadHandle == 0) std::this_thread::yield();
        // The request id serves as the callback's user value for that download.
        reporting.push_back(tasks.snapshot(keys[i]).requestId);
    }
    const double startMs = static_cast<double>(startClock.nsecsElapsed()) / 1e6;

    std::atomic<bool> running{true};
    std::atomic<long long> reports{0};
    std::vector<std::thread> reporters;
    for (int t = 0; t < kReporterThreads; ++t) {
        reporters.emplace_back([&, t] {
            // Each thread serves its share of the tasks, one report per task per millisecond.
            std::int32_t received = 0;
            auto next = Clock::now();
            while (running) {
                // Thread t takes tasks t, t+8, t+16 and so on; with 200 tasks each thread takes
                // 25.
                for (std::size_t i = static_cast<std::size_t>(t); i < reporting.size(); i += kReporterThreads) {
                    dvrfetchProgressCallback(1, 1000000, received, reporting[i]);
                    ++reports;
                }
                received = (received + 7) % 1000000;
                next += std::chrono::microseconds(1000000 / kReportsPerSecond);
                // Advancing a fixed deadline keeps the 1 ms cadence without drift. A pass that
                // overruns returns at once and catches up.
                std::this_thread::sleep_until(next);
            }
        });
    }

    ProbeReceiver receiver;
    std::thread prober([&] {
        while (running) {
            // postEvent takes ownership of the event. The time stamp is taken just before posting.
            QCoreApplication::postEvent(&receiver, new Probe(Clock::now()));
            std::this_thread::sleep_for(kProbeEvery);
        }
    });
    // The monitor ticks every 3 s as in the program; each tick is timed here.
    form.timer().stop();
    std::vector<double> tickMs;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer tick;
        tick.start();
        form.progressTimerTick();
        tickMs.push_back(static_cast<double>(tick.nsecsElapsed()) / 1e6);
    });
    ticker.start(3000);
    // When the run ends, the flag stops the reporter and probe threads, and they are joined after
    // exec returns.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kRun).count(), &app, [&] {
        running = false;
        QCoreApplication::quit();
    });
    QElapsedTimer clock;
    clock.start();
    QApplication::exec();
    // The elapsed event loop time is the divisor for the measured report rate.
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    for (auto& reporter : reporters) reporter.join();
    prober.join();

    auto& delays = receiver.delaysMs;
    std::sort(delays.begin(), delays.end());
    // This is a nearest-rank percentile on the sorted delays; with 1,200 probes, p99 reads index
    // 1187.
    const auto at = [&](double share) { return delays[static_cast<std::size_t>(share * static_cast<double>(delays.size() - 1))]; };
    std::printf("event loop latency with %d tasks%s (%zu reporting, %.0f reports/s measured, goal %zu):\n", taskCount,
                faults ? ", one DVR silent and one stalled" : "", reporting.size(),
                static_cast<double>(reports.load()) / seconds, reporting.size() * kReportsPerSecond);
    std::printf("  every download requested within %.1f ms of the starts\n", startMs);
    for (const double ms : tickMs) std::printf("  monitor tick %.3f ms\n", ms);
    if (faults) {
        // The stalled task's failed files show the watchdog acted; the silent task should still
        // have its request in flight.
        const auto stalled = tasks.snapshot(keys[1]);
        std::printf("  stalled task: %d failed (the watchdog stopped it); silent task still waiting: %s\n",
                    static_cast<int>(std::count_if(stalled.files.begin(), stalled.files.end(),
                                                   [](const FileStatus& f) { return f.outcome == FileOutcome::Failed; })),
                    tasks.snapshot(keys[0]).requestInFlight ? "yes" : "no");
    }
    std::printf("  probes %zu  p50 %.2f ms  p99 %.2f ms  max %.2f ms  (goal: p99 under 20 ms)\n", delays.size(),
                at(0.5), at(0.99), delays.back());
    return 0;
}
