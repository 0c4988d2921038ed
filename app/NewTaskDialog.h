#pragma once
// The new-task dialog: pick a DVR, channel and time range, query its recordings, tick the
// files wanted, pick the output folder and start the download task. The query itself and the
// task creation are plain functions (RecordQuery.h, TaskCreation.h); this class wires the
// widgets to them.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>
#include <string>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/NetFileListModel.h"
#include "app/TimelineWidget.h"
#include "engine/DownloadSession.h"
#include "engine/FileInfo.h"
#include "engine/LoginAccount.h"
#include "engine/UserPrompt.h"
#include "query/RecordQuery.h"
#include "query/RememberedTasks.h"

class QSettings;
class QShowEvent;
class QTreeView;

namespace Ui {
class NewTaskDialog;
}

namespace dvr {

class HostListWindow;

class NewTaskDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewTaskDialog)

public:
    static constexpr int kTopPanelHeight = 145;
    /// Widths of the visible columns by index (0 check, 1 start, 2 end, 4 size).
    static constexpr int kCheckColumnWidth = 115;
    static constexpr int kCheckColumnMinimumWidth = 20;
    static constexpr int kStartColumnWidth = 204;
    static constexpr int kEndColumnWidth = 180;
    static constexpr int kSizeColumnWidth = 75;

    /// Tasks started here join `session` (its task list, CurrentJob, its owning thread).
    /// Every query logs in with `account`.
    NewTaskDialog(DownloadSession& session, const LoginAccount& account, UserPrompt& prompt, QWidget* parent = nullptr);
    /// Each query logs in with the account `accounts` gives for the chosen address.
    NewTaskDialog(DownloadSession& session, AccountLookup accounts, UserPrompt& prompt, QWidget* parent = nullptr);
    ~NewTaskDialog() override;

    /// The host list dialog is created after this one; its hosts fill edt1 on every show.
    void setHostList(HostListWindow& hostList) { hostList_ = &hostList; }
    /// Remembers host, port, channel and output folder in `settings` and offers them on show.
    void rememberChoicesIn(QSettings& settings) { choicesStore_ = &settings; }
    /// The folder the picker opens in before a folder was chosen; the user's home folder
    /// unless set.
    void setPickerHome(const QString& folder) { pickerHome_ = folder; }
    /// Told of each task started here and what it was made from, so it can be offered again.
    void setTaskStartListener(std::function<void(TaskKey, const RememberedTask&)> listener) { taskStarted_ = std::move(listener); }

    NetFileListModel& fileList() { return fileList_; }
    QTreeView& netFileList();
    TimelineWidget& timeline() { return *timeline_; }
    /// True while the dialog waits for a query's SDK calls.
    bool queryRunning() const { return queryRunning_; }
    /// The line under the list: how many recordings the last query found, or that it runs.
    QString queryStatusText() const;
    /// The values the shown listing was queried with; nullopt while no listing is shown.
    const std::optional<QueryRequest>& queriedRequest() const { return queriedRequest_; }

    // Event handlers of the dialog's buttons and its file list.
    void prepareOnShow();
    void queryClicked();           // 查询
    void fileTickToggled(int row, bool checked);
    void selectAllClicked();       // 选择全部
    void clearSelectionClicked();  // 取消选择
    void chooseFolderClicked();    // ...
    void startDownloadClicked();   // 开始下载
    void cancelClicked();          // 取消

    /// Escape, 取消 and the title bar's close cancel a query that runs (the dialog stays open,
    /// the query's result is dropped); otherwise they close the dialog.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The fields as a query; nullopt while the port field holds no port.
    std::optional<QueryRequest> queryRequest() const;
    // A host list entry with a port fills the port field.
    void hostFieldChanged(const QString& host);
    // On the UI thread, with the query's session still open.
    // `complete` marks the files the output folder already holds complete.
    void showQueryResult(const QueryRequest& request, const QueryResult& result, const std::vector<bool>& complete);
    // Any field edited after a query: the listing no longer answers the fields, so it goes.
    void queryFieldChanged();
    void clearListing();
    // 开始下载 needs a listing that answers the fields and at least one ticked file.
    void updateStartButton();
    void setInputsEnabled(bool enabled);
    // A query the user stopped waiting for: its thread ends on its own and is joined later.
    struct QueryRun;
    void cancelQuery();
    void joinFinishedQueries();
    void offerRememberedChoices();
    // The channel box offers every channel of the chosen DVR, as its last login reported them.
    void offerChannels(int channels);
    void offerChannelsOfChosenDvr();
    void rememberChannels(const DvrAddress& dvr, int channels);
    void rememberChoices();

    std::unique_ptr<Ui::NewTaskDialog> ui_;
    DownloadSession& session_;
    AccountLookup accounts_;
    UserPrompt& prompt_;
    // Shared with the query threads: one the user left behind may still be using it.
    std::shared_ptr<RecordQuery> recordQuery_ = std::make_shared<RecordQuery>();
    HostListWindow* hostList_ = nullptr;
    QSettings* choicesStore_ = nullptr;
    NetFileListModel fileList_;
    TimelineWidget* timeline_ = nullptr;  // above the list, owned by its tab
    // The job whose files the grid shows; null while the grid is empty. Ticks only ever
    // change this job, never one that a started task has taken over since.
    std::shared_ptr<FileInfo> shownJob_;
    // What the query behind shownJob_ asked: the task is made from these, never from the
    // fields, which a user may have edited since.
    std::optional<QueryRequest> queriedRequest_;
    // Channels each DVR ("host:port") reported at its last login in this run.
    std::map<std::string, int> knownChannels_;
    QString pickerHome_;
    bool firstShow_ = true;
    // The user set the range's end since the program started; until then it is now on every show.
    bool rangeEndChosen_ = false;
    bool settingRangeEnd_ = false;
    bool queryRunning_ = false;
    std::shared_ptr<QueryRun> currentQuery_;
    std::vector<QPointer<QWidget>> offDuringQuery_;  // inputs a running query turned off
    std::vector<std::pair<std::thread, std::shared_ptr<QueryRun>>> queryThreads_;
    std::function<void(TaskKey, const RememberedTask&)> taskStarted_;
};

}  // namespace dvr
