#pragma once
// How the engine hands work to the UI thread: the two private messages of the main window.
// Both are posted, never sent, so no sender ever waits for the window.

#include "TaskRegistry.h"
#include "sdk/DvrSdk.h"

namespace dvr {

inline constexpr int kStartTaskMessage = 1124;  // WM_USER + 100: start the task in parameter 1
inline constexpr int kLogoutMessage = 1224;     // WM_USER + 200: log out the handle in parameter 1

class MainWindowPoster {
public:
    virtual ~MainWindowPoster() = default;
    virtual void postStartTask(TaskKey task) = 0;
    virtual void postLogout(SdkHandle loginHandle) = 0;
};

}  // namespace dvr
