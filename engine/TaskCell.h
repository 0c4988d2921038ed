#pragma once
// The thirteen cells of a task row. A cell is always addressed by its fixed index, never by
// where its column happens to stand on screen (the user may drag columns around). The counts,
// phase and rate live as numbers in the task (DownloadTask's TaskProgress); the cells are
// written from them at the same moment, for people and for the original's layout.

#include <array>
#include <string_view>

namespace dvr {

enum class TaskCell : int {
    State = 0,          // "正在连接", "正在下载", "连接失败", "下载完成"
    Address = 1,        // DVR address as chosen in the new-task dialog
    Port = 2,           // port text as typed
    Channel = 3,        // "全" or "1" … "16"
    LoginState = 4,     // "成功" / "失败"
    Progress = 5,       // "37%"
    FileCount = 6,      // selected files when the task was created
    DoneCount = 7,      // files downloaded successfully (written from the task's typed count)
    FailedCount = 8,    // files that failed (written from the task's typed count)
    Identity = 9,       // hidden: the task's key, in decimal
    Rate = 10,          // "2000 kbps"
    RemainingTime = 11, // "6分0秒"
    TotalSize = 12,     // "2 M"
};

inline constexpr int kTaskCellCount = 13;

constexpr int cellIndex(TaskCell cell) { return static_cast<int>(cell); }

struct TaskCellInfo {
    TaskCell cell;
    std::string_view caption;  // UTF-8
};

/// Captions by cell index; the identity cell has none and is never shown.
inline constexpr std::array<TaskCellInfo, kTaskCellCount> kTaskCells{{
    {TaskCell::State, "状态"},
    {TaskCell::Address, "主机IP"},
    {TaskCell::Port, "主机端口"},
    {TaskCell::Channel, "下载通道"},
    {TaskCell::LoginState, "连接状态"},
    {TaskCell::Progress, "下载进度"},
    {TaskCell::FileCount, "总下载个数"},
    {TaskCell::DoneCount, "已经下载个数"},
    {TaskCell::FailedCount, "失败个数"},
    {TaskCell::Identity, ""},
    {TaskCell::Rate, "速率"},
    {TaskCell::RemainingTime, "剩余时间"},
    {TaskCell::TotalSize, "总大小"},
}};

/// Texts of the state cell. Compared byte for byte.
namespace TaskState {
inline constexpr std::string_view Connecting = "正在连接";
inline constexpr std::string_view Downloading = "正在下载";
inline constexpr std::string_view ConnectFailed = "连接失败";
inline constexpr std::string_view Finished = "下载完成";
}  // namespace TaskState

}  // namespace dvr
