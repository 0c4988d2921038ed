// Fed to clang with -Wthread-safety -Werror by the thread-safety check: without DVR_TAKE_LOCK
// it reads the task records without TaskLock and must be refused; with it, it must compile.
// So the check proves the analysis really runs on the engine's annotations.

#include "engine/SharedTasks.h"

namespace dvr {

bool taskExists(SharedTasks& table, TaskKey key) {
#if defined(DVR_TAKE_LOCK)
    MutexLock lock(table.TaskLock);
#endif
    return table.tasks.find(key) != nullptr;
}

}  // namespace dvr
