#pragma once
// The task list's model. Cell texts live here, behind the model's own mutex, so the SDK's
// callback threads may write them directly. The view hears about changes on the UI thread
// only, coalesced: however many cells change in a burst, one flush per repaint interval
// emits one dataChanged for the rows touched.

#include <QAbstractTableModel>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/TaskList.h"
#include "engine/TaskSnapshot.h"

namespace dvr {

class TaskListModel final : public QAbstractTableModel, public TaskList {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListModel)

public:
    /// The row's task progress as numbers (a TaskProgress), on every cell of a task's row;
    /// invalid for a row no task writes. Views decide and format from it, never from the
    /// stored texts.
    static constexpr int ProgressRole = Qt::UserRole + 1;

    /// Shortest time between two repaints caused by cell changes.
    static constexpr int kFlushIntervalMs = 50;

    explicit TaskListModel(QObject* parent = nullptr);
    ~TaskListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // TaskList
    TaskRow& appendRow() override;
    void removeRow(TaskRow& row) override;
    void beginUpdate() override;
    void endUpdate() override;

    /// The row object at a model row, or null.
    TaskRow* rowAt(int row) const;
    int indexOfRow(const TaskRow& row) const;

    /// Emits the pending dataChanged now (the flush timer does this on its own).
    void flushChanges();

private:
    class Row;
    void scheduleFlush();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::atomic<bool> flushScheduled_{false};
    std::atomic<int> openBatches_{0};
    QTimer flushTimer_;
};

}  // namespace dvr

Q_DECLARE_METATYPE(dvr::TaskProgress)
