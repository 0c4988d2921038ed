/*
 * Keeps the task list's cell texts and typed progress where engine threads can write them and Qt
 * views can read them. Each Row writes under the model's one mutex and sets its own changed mark.
 * The first write of a burst queues a start of the single-shot flush timer through the atomic
 * flushScheduled_ flag. When the timer fires on the UI thread, flushChanges clears every changed
 * mark and emits a single dataChanged covering them, or waits again while a beginUpdate/endUpdate
 * batch is open. Rows are added and removed between the matching begin/end insert or remove
 * signals, and only the vector change itself is locked.
 */
#include "app/TaskListModel.h"

#include "app/ShownText.h"

#include <algorithm>
#include <array>
#include <optional>

namespace dvr {

// One task's row as engine threads see it through TaskRow. It keeps a reference to its model so
// every write takes the model's mutex and goes through its flush scheduling; rows_ owns it.
class TaskListModel::Row final : public TaskRow {
public:
    explicit Row(TaskListModel& model) : model_(model) {}

    std::string cellText(TaskCell cell) const override {
        std::lock_guard lock(model_.mutex_);
        return cells_[cellIndex(cell)];
    }

    // Writing a text equal to the stored one returns before marking or scheduling, so repeated
    // identical writes cause no repaint; scheduling happens after the lock is released.
    void setCellText(TaskCell cell, std::string text) override {
        {
            std::lock_guard lock(model_.mutex_);
            auto& stored = cells_[cellIndex(cell)];
            if (stored == text) return;
            stored = std::move(text);
            changed_ = true;
        }
        model_.scheduleFlush();
    }

    // Same rule as for texts: a progress equal to the stored one changes nothing and schedules
    // nothing.
    void setProgress(const TaskProgress& progress) override {
        {
            std::lock_guard lock(model_.mutex_);
            if (progress_ == progress) return;
            progress_ = progress;
            changed_ = true;
        }
        model_.scheduleFlush();
    }

    // Caller holds the model's mutex.
    const std::string& storedText(int column) const { return cells_[column]; }
    const std::optional<TaskProgress>& storedProgress() const { return progress_; }
    // Reads and clears the mark in one step, so each change is reported by exactly one flush.
    bool takeChanged() { return std::exchange(changed_, false); }

private:
    TaskListModel& model_;
    std::array<std::string, kTaskCellCount> cells_;
    std::optional<TaskProgress> progress_;  // none for a row no task writes
    bool changed_ = false;
};

// Single-shot, so the timer fires once per start, kFlushIntervalMs (50 ms) after it.
TaskListModel::TaskListModel(QObject* parent) : QAbstractTableModel(parent) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, &TaskListModel::flushChanges);
}

TaskListModel::~TaskListModel() = default;

int TaskListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kTaskCellCount; }

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    // The tool tip role answers with the same stored text as the display role.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != ProgressRole)) return {};
    std::lock_guard lock(mutex_);
    // A row index past the end, for instance one asked for just after a removal, yields an invalid
    // value rather than an out-of-range access.
    if (index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = *rows_[index.row()];
    if (role == ProgressRole) return row.storedProgress() ? QVariant::fromValue(*row.storedProgress()) : QVariant();
    return QString::fromStdString(row.storedText(index.column()));
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kTaskCellCount) return {};
    return shownCaption(kTaskCells[section].caption);
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags;
}

// The Row sits behind a unique_ptr, so the returned reference stays valid when the vector grows,
// up to removeRow of that row.
TaskRow& TaskListModel::appendRow() {
    const int position = rowCount();
    beginInsertRows({}, position, position);
    Row* added = nullptr;
    {
        std::lock_guard lock(mutex_);
        added = rows_.emplace_back(std::make_unique<Row>(*this)).get();
    }
    endInsertRows();
    return *added;
}

// A row not found here (-1) is ignored; the Row is destroyed on erase, so callers must not use it
// afterwards.
void TaskListModel::removeRow(TaskRow& row) {
    const int position = indexOfRow(row);
    if (position < 0) return;
    beginRemoveRows({}, position, position);
    {
        std::lock_guard lock(mutex_);
        rows_.erase(rows_.begin() + position);
    }
    endRemoveRows();
}

void TaskListModel::beginUpdate() { ++openBatches_; }

// A flush that finds a batch open retries on its own, so closing the batch needs no signal.
void TaskListModel::endUpdate() { --openBatches_; }

TaskRow* TaskListModel::rowAt(int row) const {
    std::lock_guard lock(mutex_);
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].get() : nullptr;
}

int TaskListModel::indexOfRow(const TaskRow& row) const {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const auto& owned) { return owned.get() == &row; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void TaskListModel::scheduleFlush() {
    // Any thread. Only the first change of a burst schedules a flush; the rest ride along.
    if (flushScheduled_.exchange(true)) return;
    // Queued, so QTimer::start runs on the timer's own thread instead of the writer's thread.
    QMetaObject::invokeMethod(&flushTimer_, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void TaskListModel::flushChanges() {
    // flushScheduled_ stays true while waiting, so writers queue no further starts; the timer
    // restart is the only retry.
    if (openBatches_ > 0) {
        // A batch is still open: look again shortly rather than repaint half an update.
        flushTimer_.start();
        return;
    }
    // Cleared before the scan: a write landing after this line schedules a new flush, so no change
    // goes unreported.
    flushScheduled_ = false;
    int first = -1;
    int last = -1;
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
            if (!rows_[i]->takeChanged()) continue;
            if (first < 0) first = i;
            last = i;
        }
    }
    // One signal spans from the first to the last changed row, including unchanged rows between
    // them; rows 2 and 7 changed gives rows 2 to 7, all columns.
    if (first >= 0) emit dataChanged(index(first, 0), index(last, kTaskCellCount - 1), {Qt::DisplayRole, ProgressRole});
}

}  // namespace dvr
