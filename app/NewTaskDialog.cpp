#include "app/NewTaskDialog.h"

#include <QDate>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QShowEvent>
#include <QTime>

#include <exception>
#include <initializer_list>
#include <thread>

#include "query/FileSelection.h"
#include "query/LoginFailure.h"
#include "query/TaskCreation.h"
#include "sync/SyncPlan.h"
#include "hosts/HostAddress.h"
#include "app/HandlerEvent.h"
#include "app/NewTaskChoices.h"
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
    connect(&fileList_, &NetFileListModel::checkToggled, this,
            handlerSlot(this, &NewTaskDialog::fileTickToggled));

    // A listing answers the fields it was queried with; an edit afterwards makes it stale.
    const auto changed = [this] { queryFieldChanged(); };
    connect(ui_->edt1, &QComboBox::currentTextChanged, this, [this, changed](const QString& host) {
        hostFieldChanged(host);
        changed();
    });
    connect(ui_->edt2, &QLineEdit::textChanged, this, changed);
    connect(ui_->cbb1, &QComboBox::currentIndexChanged, this, changed);
    connect(ui_->edt3, &QLineEdit::textChanged, this, changed);
    for (QDateTimeEdit* picker : std::initializer_list<QDateTimeEdit*>{ui_->DateTimePicker1, ui_->DateTimePicker2,
                                                                        ui_->DateTimePicker3, ui_->DateTimePicker4})
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, changed);
}

NewTaskDialog::~NewTaskDialog() = default;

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

    if (firstShow_) {
        firstShow_ = false;
        const QDate today = QDate::currentDate();
        const QTime now = QTime::currentTime();
        ui_->DateTimePicker1->setDate(today.addDays(-1));
        ui_->DateTimePicker2->setTime(now);
        ui_->DateTimePicker3->setDate(today);
        ui_->DateTimePicker4->setTime(now);
    }

    ui_->cbb1->setCurrentIndex(0);
    offerRememberedChoices();
}

void NewTaskDialog::clearListing() {
    fileList_.clear();
    // The job stays the session's only when a task has taken it over.
    if (shownJob_ && session_.currentJob() == shownJob_) session_.setCurrentJob(nullptr);
    shownJob_.reset();
    queriedRequest_.reset();
    ui_->listingNote->hide();
    updateStartButton();
}

void NewTaskDialog::hostFieldChanged(const QString& host) {
    // A host list entry "ADDR:PORT" brings its port along; the port field is still the one the
    // query reads, so what the user sees is what is logged in to.
    const auto parts = splitHostAddress(host.toStdString());
    if (parts && parts->portText) ui_->edt2->setText(QString::fromStdString(*parts->portText));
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
    if (const int host = ui_->edt1->findText(last.host); !last.host.isEmpty() && host >= 0)
        ui_->edt1->setCurrentIndex(host);
    if (!last.port.isEmpty()) ui_->edt2->setText(last.port);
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

// The SDK calls run on a worker so the window keeps repainting; the dialog's inputs are off
// meanwhile. Everything that touches widgets or asks the user stays on this thread: the
// worker hands the result over with the DVR session still open and waits until the count has
// been shown, then logs out.
void NewTaskDialog::queryClicked() {
    if (queryRunning_) return;
    const auto typed = queryRequest();
    if (!typed) {
        prompt_.showMessage(std::string(kBadPortMessage) + "\n" + badPortMessage(ui_->edt2->text().toStdString()));
        return;
    }
    const QueryRequest& request = *typed;
    if (request.outputDirectory.empty()) {
        prompt_.showMessage(std::string(kNoDirectoryMessage));
        return;
    }
    rememberChoices();

    // Looked up here: the settings are read on this thread only.
    const LoginAccount account = accounts_(request.dvr.host, request.dvr.port);
    queryRunning_ = true;
    setInputsEnabled(false);
    QEventLoop waiting;
    QueryOutcome outcome = QueryOutcome::Done;
    std::int32_t loginError = 0;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            const auto showListing = [&](const QueryResult& result) {
                // Read on the worker: thousands of files to look at on disk.
                const std::vector<bool> complete =
                    result.job ? completeInOutputFolder(*result.job,
                                                        {request.dvr.host, request.dvr.port},
                                                        request.outputDirectory)
                               : std::vector<bool>();
                QMetaObject::invokeMethod(
                    this, [&] { showQueryResult(request, result, complete); }, Qt::BlockingQueuedConnection);
            };
            const QueryResult ran = recordQuery_.run(session_.sdk(), account, request, showListing);
            outcome = ran.outcome;
            loginError = ran.loginError;
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    worker.join();
    queryRunning_ = false;
    setInputsEnabled(true);

    if (failure) std::rethrow_exception(failure);
    // The reason on its own line, as the command line prints it: a wrong password is not the network.
    if (outcome == QueryOutcome::LoginFailed) prompt_.showMessage(loginFailureText(session_.sdk().loginErrors(), loginError));
}

void NewTaskDialog::showQueryResult(const QueryRequest& request, const QueryResult& result,
                               const std::vector<bool>& complete) {
    session_.setCurrentJob(result.job);
    ui_->listingNote->hide();
    QTreeView& view = netFileList();
    // The grid stays unpainted, like an open update batch, until the count has been shown.
    view.setUpdatesEnabled(false);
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
    try {
        prompt_.showMessage(queryCountMessage(result.total));
        // A channel with more recordings than its queries could list is said, not hidden.
        if (const std::string truncated = truncatedListingMessage(result); !truncated.empty())
            prompt_.showMessage(truncated);
    } catch (...) {
        view.setUpdatesEnabled(true);
        throw;
    }
    view.setUpdatesEnabled(true);
}

void NewTaskDialog::setInputsEnabled(bool enabled) {
    ui_->spSkinPanel1->setEnabled(enabled);
    ui_->spSkinPageControl1->setEnabled(enabled);
}

// The grid reports the toggled row itself, so no detour over the focused row is needed.
void NewTaskDialog::fileTickToggled(int row, const QString& newValue) {
    if (!shownJob_) return;
    toggleFile(*shownJob_, row, newValue == QLatin1String("True"), fileList_.sizeKb(row));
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
    const QString start = NewTaskChoices::pickerStart(ui_->edt3->text(), QString::fromLatin1(kPickerRoot));
    const auto chosen = prompt_.chooseDirectory("Select directory", QDir::toNativeSeparators(start).toStdString());
    if (!chosen) return;
    const std::string native = QDir::toNativeSeparators(QString::fromStdString(*chosen)).toStdString();
    ui_->edt3->setText(QString::fromStdString(withTrailingSeparator(native)));
    rememberChoices();
}

void NewTaskDialog::startDownloadClicked() {
    // The button is enabled only then; the handler may be reached without it.
    if (!shownJob_ || !queriedRequest_ || shownJob_->selectedCount == 0) return;
    const QueryRequest& queried = *queriedRequest_;
    const TaskStartRequest request{queried.dvr,
                                   ui_->cbb1->itemText(queried.channelChoice).toStdString(), queried.outputDirectory};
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
    if (queryRunning_) return;
    QDialog::reject();
}

}  // namespace dvr
