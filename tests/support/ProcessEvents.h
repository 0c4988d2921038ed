#pragma once
// Lets a widget test wait for what the event loop brings (posted task starts, log-outs, file
// ends from the library's threads) without sleeping for a fixed time.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace dvr::test {

/// Processes events until `done()` is true; false when `limitMs` passed first.
template <typename Done>
bool processEventsUntil(Done done, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace dvr::test
