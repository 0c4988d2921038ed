/*
 * Holds task rows and their cell texts in memory. Each row and the list have their own mutex. Rows
 * are held through unique_ptr, so the reference appendRow returns stays valid as the vector grows,
 * until removeRow. beginUpdate and endUpdate only keep a count.
 */
#include "engine/PlainTaskList.h"

#include <algorithm>

namespace dvr {

std::string PlainTaskRow::cellText(TaskCell cell) const {
    std::lock_guard lock(mutex_);
    return cells_[cellIndex(cell)];
}

void PlainTaskRow::setCellText(TaskCell cell, std::string text) {
    std::lock_guard lock(mutex_);
    cells_[cellIndex(cell)] = std::move(text);
}

TaskRow& PlainTaskList::appendRow() {
    std::lock_guard lock(mutex_);
    return *rows_.emplace_back(std::make_unique<PlainTaskRow>());
}

void PlainTaskList::removeRow(TaskRow& row) {
    std::lock_guard lock(mutex_);
    // Matches by address, and a row not in the list is ignored. Erasing destroys the row, so the
    // caller's reference dangles afterwards.
    std::erase_if(rows_, [&](const auto& owned) { return owned.get() == &row; });
}

void PlainTaskList::beginUpdate() {
    std::lock_guard lock(mutex_);
    ++openBatches_;
}

void PlainTaskList::endUpdate() {
    std::lock_guard lock(mutex_);
    --openBatches_;
}

// The pointers are copied under the lock but are not protected after it is released.
std::vector<TaskRow*> PlainTaskList::rows() const {
    std::lock_guard lock(mutex_);
    std::vector<TaskRow*> result;
    result.reserve(rows_.size());
    for (const auto& row : rows_) result.push_back(row.get());
    return result;
}

int PlainTaskList::openBatches() const {
    std::lock_guard lock(mutex_);
    return openBatches_;
}

}  // namespace dvr
