#pragma once
// One desktop program per user and data folder. Two would both offer to resume the same
// remembered tasks, download the same files side by side and overwrite each other's list of
// unfinished tasks. The first start holds a lock file in the data folder; a later start finds
// it held, leaves a request beside it for the first to come to the front, and ends. The first
// looks for that request on a timer: a lock file and a plain file work the same on every
// system and need no network module (the Windows build has none).

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace dvr {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    /// Takes the lock in `folder` (created if missing) when no running program holds it. A
    /// lock left by a program that ended without removing it is taken over.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// True when this program holds the lock: it is the one that runs.
    bool isFirst() const { return first_; }
    /// For a later start: asks the program that runs to bring its window to the front.
    /// False when the request could not be written.
    bool askFirstToShow() const;
    /// For the first: `show` runs (on this thread) whenever a later start asked, within
    /// `checkEvery`.
    void onShowRequest(std::function<void()> show, int checkEveryMs = 300);

    /// Lets the next start be the first (the program ends without running destructors).
    void release();

    /// The request's file; for tests.
    QString requestFile() const { return requestFile_; }

private:
    void checkForRequest();

    QLockFile lock_;
    QString requestFile_;
    bool first_ = false;
    QTimer timer_;
    std::function<void()> show_;
};

}  // namespace dvr
