/*
 * Keeps a job's selected flags, selectedCount and selectedSize in step. toggleFile moves both
 * counters by one file, while the bulk calls set them outright.
 */
#include "query/FileSelection.h"

#include <stdexcept>

#include "engine/Int32Math.h"

namespace dvr {

void toggleFile(FileInfo& job, int file, bool nowSelected, std::int32_t sizeKb) {
    // The check comes before anything changes, so a bad index leaves the flags and counters
    // untouched.
    if (file < 0 || file >= static_cast<int>(job.selected.size()))
        throw std::out_of_range("toggleFile: no file " + std::to_string(file) + " in the job");
    job.selected[static_cast<std::size_t>(file)] = nowSelected ? 1 : 0;
    if (nowSelected) {
        job.selectedCount += 1;
        job.selectedSize = add32(job.selectedSize, sizeKb);
    } else {
        job.selectedCount -= 1;
        job.selectedSize = sub32(job.selectedSize, sizeKb);
    }
}

void selectAllFiles(FileInfo& job) {
    job.selectedCount = 0;
    for (auto& flag : job.selected) {
        flag = 1;
        job.selectedCount += 1;
    }
    // With every file ticked, the sum is the job's totalSize, taken as it is rather than added up
    // again.
    job.selectedSize = job.totalSize;
}

void deselectAllFiles(FileInfo& job) {
    job.selectedCount = 0;
    for (auto& flag : job.selected) flag = 0;
    job.selectedSize = 0;
}

}  // namespace dvr
