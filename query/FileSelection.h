#pragma once
// The user's ticks in the new-task dialog's file list, applied to the job: the selected flags
// and the two counters that follow them.

#include <cstdint>

#include "engine/FileInfo.h"

namespace dvr {

/// One file ticked (`nowSelected`) or unticked; `sizeKb` is the size its grid row shows.
void toggleFile(FileInfo& job, int file, bool nowSelected, std::int32_t sizeKb);
/// Every file ticked: selectedCount = count, selectedSize = totalSize.
void selectAllFiles(FileInfo& job);
/// Every file unticked: both counters 0.
void deselectAllFiles(FileInfo& job);

}  // namespace dvr
