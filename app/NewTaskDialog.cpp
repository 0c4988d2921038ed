#include "app/NewTaskDialog.h"

#include <QDate>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QPointer>
#include <QShowEvent>
#include <QStringList>
#include <QSettings>
#include <QSignalBlocker>
#include <QTime>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <exception>
#include <initializer_list>
#include <thread>

#include "query/FileSelection.h"
#include "query/TaskCreation.h"
#include "sync/SyncPlan.h"
#include "hosts/HostAddress.h"
#include "app/HandlerEvent.h"
#include "app/NewTaskChoices.h"
#include "app/ShownReason.h"
#include "app/ShownText.h"
#include "app/ShownTextDelegate.h"
#include "app/HostListWindow.h"
#include "query/SavePaths.h"
#include "ui_NewTaskDialog.h"

namespace dvr {

namespace {

#ifdef _WIN32
constexpr const char* kPickerRoot = "C:";
#else
constexpr const char* kPickerRoot = "/";
#endif

SdkTime sdkTime(const QDate& date, const QTime& time) {
    return SdkTime{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

}  // namespace

NewTaskDialog::NewTaskDialog(DownloadSession& session, const LoginAccount& account, UserPrompt& prompt, QWidget* parent)
    : NewTaskDialog(session, sameAccountForEvery(account), prompt, parent) {}

NewTaskDialog::NewTaskDialog(DownloadSession& session, AccountLookup accounts, UserPrompt& prompt, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::NewTaskDialog>()),
      session_(session),
      accounts_(std::move(accounts)),
      prompt_(prompt),
      fileList_(this) {
    ui_->setupUi(this);
    setObjectName("TNewForm");
    setModal(true);
    resize(803, 538);
    // Above the listing, the same files on a timeline: two views of the model's ticks.
    timeline_ = new TimelineWidget(ui_->spSkinTabSheet1);
    timeline_->setModel(&fileList_);
    ui_->sheetLayout->insertWidget(0, timeline_, 2);
    ui_->sheetLayout->setStretchFactor(ui_->NetFileList, 3);
    // Smaller, the buttons and fields would be cut: the layout's own minimum holds them all.
    setMinimumSize(minimumSizeHint());

    QTreeView& view = netFileList();
    view.setModel(&fileList_);
    // Times and channels are shown in the interface language; the model keeps their texts.
    view.setItemDelegate(new ShownTextDelegate(&shownFileListCellText, &view));
    QHeaderView* header = view.header();
    header->setSectionsMovable(true);  // columns move on screen; cells keep their index
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(kCheckColumnMinimumWidth);
    header->resizeSection(static_cast<int>(FileListCell::Check), kCheckColumnWidth);
    header->resizeSection(static_cast<int>(FileListCell::StartTime), kStartColumnWidth);
    header->resizeSection(static_cast<int>(FileListCell::EndTime), kEndColumnWidth);
    header->resizeSection(static_cast<int>(FileListCell::SizeKb), kSizeColumnWidth);
    for (const int hidden : kFileListHiddenColumns) header->setSectionHidden(hidden, true);

    // Every handler may throw (the query rethrows its worker's failure); as events, their
    // errors reach the application's error display.
    connect(ui_->spSkinButton2, &QPushButton::clicked, this, handlerSlot(this, &NewTaskDialog::queryClicked));
    connect(ui_->spSkinButton3, &QPushButton::clicked, this, handlerSlot(this, &NewTaskDialog::startDownloadClicked));
    connect(ui_->spSkinButton4, &QPushButton::clicked, this, handlerSlot(this, &NewTaskDialog::selectAllClicked));
    connect(ui_->spSkinButton5, &QPushButton::clicked, this, handlerSlot(this, &NewTaskDialog::clearSelectionClicked));
    connect(ui_->spSkinButton1, &QPushButton::clicked, this, handlerSlot(this, &NewTaskDialog::cancelClicked));
    connect(ui_->btn4, &QPushButton::clicked, this, handlerSlot(this, &NewTaskDialog::chooseFolderClicked));
    // Channels whose listing failed or timed out are asked again with the same fields.
    connect(ui_->requeryButton, &QPushButton::clicked, this, handlerSlot(this, &NewTaskDialog::queryClicked));
    connect(&fileList_, &NetFileListModel::checkToggled, this,
            handlerSlot(this, &NewTaskDialog::fileTickToggled));

    // A listing answers the fields it was queried with; an edit afterwards makes it stale.
    const auto changed = [this] { queryFieldChanged(); };
    connect(ui_->edt1, &QComboBox::currentTextChanged, this, [this, changed](const QString& host) {
        hostFieldChanged(host);
        changed();
    });
    // Choosing the entry that is already current sends no change, yet the user asked for that
    // entry's port.
    connect(ui_->edt1, &QComboBox::activated, this, [this, changed](int index) {
        hostFieldChanged(ui_->edt1->itemText(index));
        changed();
    });
    connect(ui_->edt2, &QLineEdit::textChanged, this, changed);
    connect(ui_->cbb1, &QComboBox::currentIndexChanged, this, changed);
    connect(ui_->edt3, &QLineEdit::textChanged, this, changed);
    for (QDateTimeEdit* picker : std::initializer_list<QDateTimeEdit*>{ui_->DateTimePicker1, ui_->DateTimePicker2,
                                                                        ui_->DateTimePicker3, ui_->DateTimePicker4})
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, changed);
    // An end the user set stays; one left alone follows the clock (see prepareOnShow).
    for (QDateTimeEdit* picker : std::initializer_list<QDateTimeEdit*>{ui_->DateTimePicker3, ui_->DateTimePicker4})
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (!settingRangeEnd_) rangeEndChosen_ = true;
        });
}

NewTaskDialog::~NewTaskDialog() {
    joinFinishedQueries();
    // A query still inside a library call that may never return must not keep the program
    // from ending: it keeps what it uses (the query, the library) and drops its result.
    for (auto& entry : queryThreads_) entry.first.detach();
}

QTreeView& NewTaskDialog::netFileList() { return *ui_->NetFileList; }

void NewTaskDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) prepareOnShow();
}

void NewTaskDialog::prepareOnShow() {
    clearListing();
    ui_->edt1->clear();

    if (hostList_) {
        hostList_->loadHostFileIfExists();
        for (const std::string& address : hostList_->hostAddresses())
            ui_->edt1->addItem(QString::fromStdString(address));
        ui_->edt1->setCurrentIndex(0);
    }

    const QDate today = QDate::currentDate();
    const QTime now = QTime::currentTime();
    if (firstShow_) {
        firstShow_ = false;
        ui_->DateTimePicker1->setDate(today.addDays(-1));
        ui_->DateTimePicker2->setTime(now);
    }
    // A range that ended when the dialog was first opened would leave every newer recording
    // out of the query: until the user picks an end, the end is now.
    if (!rangeEndChosen_) {
        settingRangeEnd_ = true;
        ui_->DateTimePicker3->setDate(today);
        ui_->DateTimePicker4->setTime(now);
        settingRangeEnd_ = false;
    }

    ui_->cbb1->setCurrentIndex(0);
    offerChannelsOfChosenDvr();
    offerRememberedChoices();
}

namespace {
// The settings key that keeps how many channels a DVR reported at its last login.
QString channelCountKey(const DvrAddress& dvr) {
    return QStringLiteral("dvrChannels/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(dvr.host) + ':' + QString::number(dvr.port)));
}
}  // namespace

void NewTaskDialog::offerChannels(int channels) {
    // Item k is channel k; "全" stays item 0. A DVR with more than sixteen channels gets them
    // all, one that reported fewer (or none) keeps the sixteen the dialog always offered.
    const int wanted = std::clamp(channels, kQueryChannels, kMaxDeviceChannels);
    const QSignalBlocker quiet(ui_->cbb1);  // the choice does not change, so the listing stays
    const int chosen = ui_->cbb1->currentIndex();
    while (ui_->cbb1->count() - 1 < wanted) ui_->cbb1->addItem(QString::number(ui_->cbb1->count()));
    while (ui_->cbb1->count() - 1 > wanted) ui_->cbb1->removeItem(ui_->cbb1->count() - 1);
    ui_->cbb1->setCurrentIndex(chosen < ui_->cbb1->count() ? chosen : 0);
}

void NewTaskDialog::offerChannelsOfChosenDvr() {
    const auto request = queryRequest();
    if (!request) return;
    const auto known = knownChannels_.find(request->dvr.host + ':' + std::to_string(request->dvr.port));
    int channels = known != knownChannels_.end() ? known->second : 0;
    if (known == knownChannels_.end() && choicesStore_) channels = choicesStore_->value(channelCountKey(request->dvr), 0).toInt();
    offerChannels(channels);
}

void NewTaskDialog::rememberChannels(const DvrAddress& dvr, int channels) {
    if (channels <= 0) return;
    knownChannels_[dvr.host + ':' + std::to_string(dvr.port)] = channels;
    if (choicesStore_) choicesStore_->setValue(channelCountKey(dvr), channels);
    offerChannels(channels);
}

void NewTaskDialog::clearListing() {
    fileList_.clear();
    // The job stays the session's only when a task has taken it over.
    if (shownJob_ && session_.currentJob() == shownJob_) session_.setCurrentJob(nullptr);
    shownJob_.reset();
    queriedRequest_.reset();
    ui_->listingNote->hide();
    ui_->queryCount->clear();
    ui_->requeryButton->hide();
    updateStartButton();
}

void NewTaskDialog::hostFieldChanged(const QString& host) {
    // A host list entry "ADDR:PORT" brings its port along, a plain one the default port; the
    // port field is still the one the query reads, so what the user sees is what is logged in
    // to. A port typed after choosing stays until another entry is chosen.
    if (host.isEmpty()) return;
    const auto parts = splitHostAddress(host.toStdString());
    if (!parts) return;
    ui_->edt2->setText(parts->portText ? QString::fromStdString(*parts->portText) : QString::number(kDefaultPort));
    offerChannelsOfChosenDvr();
}

void NewTaskDialog::queryFieldChanged() {
    if (!queriedRequest_) return;
    if (const auto request = queryRequest(); request && *request == *queriedRequest_) return;
    clearListing();
    ui_->listingNote->setText(tr("查询条件已更改，请重新查询后再开始下载。"));
    ui_->listingNote->show();
}

void NewTaskDialog::updateStartButton() {
    const bool canStart = shownJob_ && queriedRequest_ && shownJob_->selectedCount > 0;
    ui_->spSkinButton3->setEnabled(canStart);
    // Enter queries until there is something to start, then starts it.
    ui_->spSkinButton3->setDefault(canStart);
    ui_->spSkinButton2->setDefault(!canStart);
}

void NewTaskDialog::offerRememberedChoices() {
    if (!choicesStore_) return;
    const NewTaskChoices last = NewTaskChoices::load(*choicesStore_);
    // A host that has left the host list since is not offered; the list's first stays chosen.
    const int host = last.host.isEmpty() ? -1 : ui_->edt1->findText(last.host);
    if (host >= 0) ui_->edt1->setCurrentIndex(host);
    // The remembered port was that entry's (or typed for it); another entry keeps its own.
    if (host >= 0 && !last.port.isEmpty()) ui_->edt2->setText(last.port);
    offerChannelsOfChosenDvr();
    if (last.channel > 0 && last.channel < ui_->cbb1->count()) ui_->cbb1->setCurrentIndex(last.channel);
    if (!last.outputFolder.isEmpty()) ui_->edt3->setText(last.outputFolder);
}

void NewTaskDialog::rememberChoices() {
    if (!choicesStore_) return;
    NewTaskChoices{ui_->edt1->currentText(), ui_->edt2->text(), ui_->cbb1->currentIndex(), ui_->edt3->text()}.save(
        *choicesStore_);
}

std::optional<QueryRequest> NewTaskDialog::queryRequest() const {
    const auto port = parsePort(ui_->edt2->text().toStdString());
    if (!port) return std::nullopt;
    QueryRequest request;
    const std::string host = ui_->edt1->currentText().toStdString();
    const auto parts = splitHostAddress(host);
    request.dvr = {parts ? parts->address : host, *port};
    request.channelChoice = ui_->cbb1->currentIndex();
    request.start = sdkTime(ui_->DateTimePicker1->date(), ui_->DateTimePicker2->time());
    request.end = sdkTime(ui_->DateTimePicker3->date(), ui_->DateTimePicker4->time());
    request.outputDirectory = ui_->edt3->text().toStdString();
    return request;
}

// What one query's thread and the dialog share. The dialog may stop waiting for it (取消): the
// thread then drops its result and ends on its own, and is joined once it has.
struct NewTaskDialog::QueryRun {
    std::atomic<bool> abandoned{false};  // set on the UI thread only
    std::atomic<bool> finished{false};
    QEventLoop* waiting = nullptr;  // UI thread only; null once the dialog stopped waiting
    // Written by the thread before it ends, read after it was joined.
    QueryOutcome outcome = QueryOutcome::Done;
    LoginFailure loginFailure;
    std::exception_ptr failure;
};

// The SDK calls run on a worker so the window keeps repainting; the dialog's inputs but 取消
// are off meanwhile and a line says that the query runs. Everything that touches widgets or
// asks the user stays on this thread: the worker hands the result over with the DVR session
// still open and waits until it has been shown, then logs out.
void NewTaskDialog::queryClicked() {
    if (queryRunning_) return;
    joinFinishedQueries();
    const auto typed = queryRequest();
    if (!typed) {
        prompt_.showMessage(std::string(kBadPortMessage) + "\n" + badPortMessage(ui_->edt2->text().toStdString()));
        return;
    }
    const QueryRequest request = *typed;
    if (request.outputDirectory.empty()) {
        prompt_.showMessage(std::string(kNoDirectoryMessage));
        return;
    }
    rememberChoices();

    // Looked up here: the settings are read on this thread only.
    const LoginAccount account = accounts_(request.dvr.host, request.dvr.port);
    queryRunning_ = true;
    setInputsEnabled(false);
    ui_->listingNote->setText(
        tr("正在查询 %1 …").arg(QString::fromStdString(request.dvr.host) + ':' + QString::number(request.dvr.port)));
    ui_->listingNote->show();
    QEventLoop waiting;
    auto run = std::make_shared<QueryRun>();
    run->waiting = &waiting;
    currentQuery_ = run;
    std::thread worker([this, run, request, account, query = recordQuery_, &sdk = session_.sdk()] {
        try {
            const auto showListing = [&](const QueryResult& result) {
                if (run->abandoned) return;
                // Read on the worker: thousands of files to look at on disk.
                const std::vector<bool> complete =
                    result.job ? completeInOutputFolder(*result.job,
                                                        {request.dvr.host, request.dvr.port},
                                                        request.outputDirectory)
                               : std::vector<bool>();
                QMetaObject::invokeMethod(
                    this, [&] { if (!run->abandoned) showQueryResult(request, result, complete); },
                    Qt::BlockingQueuedConnection);
            };
            const QueryResult ran = query->run(sdk, account, request, showListing);
            run->outcome = ran.outcome;
            run->loginFailure = ran.loginFailure;
        } catch (...) {
            run->failure = std::current_exception();
        }
        run->finished = true;
        if (!run->abandoned)
            QMetaObject::invokeMethod(this, [run] { if (run->waiting) run->waiting->quit(); }, Qt::QueuedConnection);
    });
    waiting.exec();
    run->waiting = nullptr;
    currentQuery_.reset();
    queryRunning_ = false;
    setInputsEnabled(true);
    if (run->abandoned) {
        // The library call cannot be interrupted: the thread finishes it, logs out and ends.
        queryThreads_.emplace_back(std::move(worker), run);
        ui_->listingNote->setText(tr("查询已取消。"));
        ui_->listingNote->show();
        return;
    }
    worker.join();
    ui_->listingNote->hide();  // "正在查询"; the inputs were off, so no other note came meanwhile

    if (run->failure) std::rethrow_exception(run->failure);
    // A wrong password is not the network: the message says what the user can do something about.
    if (run->outcome == QueryOutcome::LoginFailed)
        prompt_.showMessage(
            loginFailureMessage(run->loginFailure, shownDvrAddress(request.dvr)).toStdString());
}

void NewTaskDialog::cancelQuery() {
    if (!currentQuery_) return;
    currentQuery_->abandoned = true;
    if (currentQuery_->waiting) currentQuery_->waiting->quit();
}

void NewTaskDialog::joinFinishedQueries() {
    for (auto it = queryThreads_.begin(); it != queryThreads_.end();) {
        if (!it->second->finished) {
            ++it;
            continue;
        }
        it->first.join();
        it = queryThreads_.erase(it);
    }
}

QString NewTaskDialog::queryStatusText() const { return ui_->queryCount->text(); }

void NewTaskDialog::showQueryResult(const QueryRequest& request, const QueryResult& result,
                               const std::vector<bool>& complete) {
    session_.setCurrentJob(result.job);
    ui_->listingNote->hide();
    QTreeView& view = netFileList();
    // The grid stays unpainted, like an open update batch, until the count has been shown.
    view.setUpdatesEnabled(false);
    timeline_->setRange(request.start, request.end);
    fileList_.setRows(result);
    shownJob_ = result.job;
    queriedRequest_.reset();
    if (shownJob_) {
        queriedRequest_ = request;
        fileList_.markComplete(complete);
        deselectCompleteFiles(*shownJob_, complete);
    }
    if (result.total > 0) {
        view.setCurrentIndex(fileList_.index(0, 0));
        view.selectionModel()->select(fileList_.index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view.setFocus();
    }
    updateStartButton();
    // The count on the line under the list, where it stays in view, rather than a box to close;
    // a channel with more recordings than its queries could list is said there too.
    QString status = shownMessage(QString::fromStdString(queryCountMessage(result.total)));
    // A channel that did not answer must not look like one without recordings.
    if (!result.failedChannels.empty())
        status += '\n' + tr("通道 %1 的录像查询失败或超时，它们的录像没有列出。").arg(shownChannelList(result.failedChannels));
    ui_->requeryButton->setVisible(!result.failedChannels.empty());
    rememberChannels(request.dvr, result.deviceChannels);
    if (const std::string truncated = truncatedListingMessage(result); !truncated.empty())
        status += '\n' + shownMessage(QString::fromStdString(truncated));
    ui_->queryCount->setText(status);
    view.setUpdatesEnabled(true);
}

void NewTaskDialog::setInputsEnabled(bool enabled) {
    // 取消 stays: it stops waiting for a query that does not come back.
    if (!enabled) {
        for (QWidget* input : ui_->spSkinPanel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (input == ui_->spSkinButton1 || !input->isEnabled()) continue;
            input->setEnabled(false);
            offDuringQuery_.emplace_back(input);
        }
    } else {
        for (const QPointer<QWidget>& input : offDuringQuery_)
            if (input) input->setEnabled(true);
        offDuringQuery_.clear();
    }
    ui_->spSkinPageControl1->setEnabled(enabled);
}

// The grid reports the toggled row itself, so no detour over the focused row is needed.
void NewTaskDialog::fileTickToggled(int row, bool checked) {
    if (!shownJob_) return;
    toggleFile(*shownJob_, row, checked, fileList_.sizeKb(row));
    updateStartButton();
}

void NewTaskDialog::selectAllClicked() {
    if (!shownJob_) return;
    fileList_.setAllChecked(true);
    selectAllFiles(*shownJob_);
    updateStartButton();
}

void NewTaskDialog::clearSelectionClicked() {
    if (!shownJob_) return;
    fileList_.setAllChecked(false);
    deselectAllFiles(*shownJob_);
    updateStartButton();
}

void NewTaskDialog::chooseFolderClicked() {
    // The picker opens where the user chose last time rather than at the file system's root.
    const QString start = NewTaskChoices::pickerStart(ui_->edt3->text(), QString::fromLatin1(kPickerRoot), pickerHome_);
    const auto chosen = prompt_.chooseDirectory("选择目录", QDir::toNativeSeparators(start).toStdString());
    if (!chosen) return;
    const std::string native = QDir::toNativeSeparators(QString::fromStdString(*chosen)).toStdString();
    ui_->edt3->setText(QString::fromStdString(withTrailingSeparator(native)));
    rememberChoices();
}

void NewTaskDialog::startDownloadClicked() {
    // The button is enabled only then; the handler may be reached without it.
    if (!shownJob_ || !queriedRequest_ || shownJob_->selectedCount == 0) return;
    const QueryRequest& queried = *queriedRequest_;
    // The channel as stored ("全" or its number), never the shown item's text: that is in the
    // interface language, and a task remembered in one language is shown in another later.
    const std::string channelText = queried.channelChoice == 0 ? "全" : std::to_string(queried.channelChoice);
    const TaskStartRequest request{queried.dvr, channelText, queried.outputDirectory};
    session_.setCurrentJob(shownJob_);
    const TaskKey key = startDownloadTask(session_, shownJob_, request);
    if (taskStarted_) taskStarted_(key, rememberTask(queried, request.channelText, *shownJob_));
    // The job is the task's now: nothing here may change it any more.
    shownJob_.reset();
    queriedRequest_.reset();
    rememberChoices();
    accept();
}

void NewTaskDialog::cancelClicked() { reject(); }

void NewTaskDialog::reject() {
    if (queryRunning_) {
        cancelQuery();
        return;
    }
    QDialog::reject();
}

}  // namespace dvr
