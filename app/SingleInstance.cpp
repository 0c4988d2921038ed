#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>

namespace dvr {

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), lock_(folder + QStringLiteral("/dvrfetch.lock")), requestFile_(folder + QStringLiteral("/dvrfetch.show")) {
    QDir().mkpath(folder);
    // A lock is stale only when the program that took it is gone, however long it has run.
    lock_.setStaleLockTime(0);
    first_ = lock_.tryLock(0);
    // A request left from before this program started is not for it.
    if (first_) QFile::remove(requestFile_);
    connect(&timer_, &QTimer::timeout, this, &SingleInstance::checkForRequest);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askFirstToShow() const {
    QFile request(requestFile_);
    return request.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void SingleInstance::onShowRequest(std::function<void()> show, int checkEveryMs) {
    show_ = std::move(show);
    timer_.start(checkEveryMs);
}

void SingleInstance::release() {
    timer_.stop();
    if (first_) lock_.unlock();
    first_ = false;
}

void SingleInstance::checkForRequest() {
    if (!first_ || !QFile::exists(requestFile_)) return;
    QFile::remove(requestFile_);
    if (show_) show_();
}

}  // namespace dvr
