#pragma once
// What a task row's tool tip says: why files failed ("3 of 6 failed: 2 cut, 1 stalled"), the
// folder the task writes into and the time its recordings span, in the interface language.
// Plain data in, text out, so it is tested without a view.

#include <QString>

#include "engine/TaskSnapshot.h"

namespace dvr {

/// One line per fact, those the task has: failures, output folder, time range.
QString taskToolTip(const TaskSnapshot& task);

}  // namespace dvr
