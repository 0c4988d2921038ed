// How long the main window's event loop keeps a posted event waiting while 200 tasks report
// progress 1,000 times a second each. A probe thread posts a time-stamped event every 5 ms;
// the window's thread records how late each one is handled. Prints percentiles.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/TForm1.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/FakeSdk.h"
#include "tests/support/RecordingPrompt.h"

namespace {

using namespace dvr;
using Clock = std::chrono::steady_clock;

constexpr int kTasks = 200;
constexpr int kReportsPerSecond = 1000;
constexpr int kReporterThreads = 8;
constexpr auto kRun = std::chrono::seconds(6);
constexpr auto kProbeEvery = std::chrono::milliseconds(5);

class Probe final : public QEvent {
public:
    explicit Probe(Clock::time_point sent) : QEvent(static_cast<QEvent::Type>(QEvent::User + 77)), sent(sent) {}
    Clock::time_point sent;
};

class ProbeReceiver final : public QObject {
public:
    std::vector<double> delaysMs;
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User + 77) return QObject::event(event);
        delaysMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Probe*>(event)->sent).count());
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    test::FakeSdk sdk;
    test::RecordingPrompt prompt;
    TForm1 form(sdk, prompt);
    form.show();
    test::TaskTable tasks(form.session());
    std::vector<TaskKey> keys;
    for (int i = 0; i < kTasks; ++i) {
        keys.push_back(tasks.add(test::makeJob({1000000, 1000000})));
        form.session().runner().startTask(keys.back());
    }

    std::atomic<bool> running{true};
    std::atomic<long long> reports{0};
    std::vector<std::thread> reporters;
    for (int t = 0; t < kReporterThreads; ++t) {
        reporters.emplace_back([&, t] {
            // Each thread serves its share of the tasks, one report per task per millisecond.
            std::int32_t received = 0;
            auto next = Clock::now();
            while (running) {
                for (int i = t; i < kTasks; i += kReporterThreads) {
                    dvrfetchProgressCallback(1, 1000000, received, static_cast<SdkUserValue>(keys[static_cast<std::size_t>(i)]));
                    ++reports;
                }
                received = (received + 7) % 1000000;
                next += std::chrono::microseconds(1000000 / kReportsPerSecond);
                std::this_thread::sleep_until(next);
            }
        });
    }

    ProbeReceiver receiver;
    std::thread prober([&] {
        while (running) {
            QCoreApplication::postEvent(&receiver, new Probe(Clock::now()));
            std::this_thread::sleep_for(kProbeEvery);
        }
    });
    form.timer().setInterval(3000);  // the monitor ticks as in the program
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kRun).count(), &app, [&] {
        running = false;
        QCoreApplication::quit();
    });
    QElapsedTimer clock;
    clock.start();
    QApplication::exec();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    for (auto& reporter : reporters) reporter.join();
    prober.join();

    auto& delays = receiver.delaysMs;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double share) { return delays[static_cast<std::size_t>(share * static_cast<double>(delays.size() - 1))]; };
    std::printf("event loop latency with %d tasks reporting (%.0f reports/s measured, goal %d):\n", kTasks,
                static_cast<double>(reports.load()) / seconds, kTasks * kReportsPerSecond);
    std::printf("  probes %zu  p50 %.2f ms  p99 %.2f ms  max %.2f ms  (goal: p99 under 20 ms)\n", delays.size(),
                at(0.5), at(0.99), delays.back());
    return 0;
}
