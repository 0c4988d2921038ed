#pragma once
// A task list without a window: the command-line front end and the engine tests use it.

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/TaskList.h"

namespace dvr {

class PlainTaskRow final : public TaskRow {
public:
    std::string cellText(TaskCell cell) const override;
    void setCellText(TaskCell cell, std::string text) override;

private:
    mutable std::mutex mutex_;
    std::array<std::string, kTaskCellCount> cells_;
};

class PlainTaskList final : public TaskList {
public:
    TaskRow& appendRow() override;
    void removeRow(TaskRow& row) override;
    void beginUpdate() override;
    void endUpdate() override;

    /// Rows in list order; for the UI thread (rows are only added and removed there).
    std::vector<TaskRow*> rows() const;
    /// How many update batches have been opened and not closed (tests check the balance).
    int openBatches() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<PlainTaskRow>> rows_;
    int openBatches_ = 0;
};

}  // namespace dvr
