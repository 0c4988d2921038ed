#include "app/HostListWindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVariant>

#include "app/EscapeToClose.h"
#include "app/HostEntryCheck.h"
#include "app/HandlerEvent.h"
#include "app/WindowPlacement.h"
#include "ui_HostListWindow.h"

namespace dvr {

namespace {

// What an item keeps beside what it shows: the file's four numbers and every text (the grid
// shows only the address, but a row read from the file is written back with all its texts, each with
// the very bytes it was read with).
enum ItemRole : int {
    TextsRole = Qt::UserRole,
    ImageIndexRole,
    SelectedImageIndexRole,
    StateIndexRole,
    UserDataRole,
};

std::unique_ptr<QTreeWidgetItem> makeItem(const HostRow& row) {
    auto item = std::make_unique<QTreeWidgetItem>();
    item->setText(0, row.texts.empty() ? QString() : QString::fromStdString(row.texts.text(0)));
    item->setData(0, TextsRole, QVariant::fromValue(row.texts));
    item->setData(0, ImageIndexRole, row.imageIndex);
    item->setData(0, SelectedImageIndexRole, row.selectedImageIndex);
    item->setData(0, StateIndexRole, row.stateIndex);
    item->setData(0, UserDataRole, row.userData);
    for (const HostRow& child : row.children) item->addChild(makeItem(child).release());
    return item;
}

HostRow rowOf(const QTreeWidgetItem& item) {
    HostRow row;
    row.texts = item.data(0, TextsRole).value<HostTexts>();
    row.imageIndex = item.data(0, ImageIndexRole).toInt();
    row.selectedImageIndex = item.data(0, SelectedImageIndexRole).toInt();
    row.stateIndex = item.data(0, StateIndexRole).toInt();
    row.userData = item.data(0, UserDataRole).toInt();
    for (int i = 0; i < item.childCount(); ++i) row.children.push_back(rowOf(*item.child(i)));
    return row;
}

}  // namespace

HostListWindow::HostListWindow(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::HostListWindow>()) {
    ui_->setupUi(this);
    setObjectName("TForm3");
    ui_->lst1->header()->resizeSection(0, kHostColumnWidth);
    centreOnDesktop(*this, QSize(kClientWidth, kClientHeight));

    connect(ui_->spSkinButton3, &QPushButton::clicked, this, handlerSlot(this, &HostListWindow::addHostClicked));
    connect(ui_->spSkinButton2, &QPushButton::clicked, this, handlerSlot(this, &HostListWindow::deleteHostClicked));
    connect(ui_->spSkinButton1, &QPushButton::clicked, this, handlerSlot(this, &HostListWindow::saveAndCloseClicked));
    // Enter in the field adds, Delete in the list deletes, as the buttons beside them do.
    connect(ui_->edt1, &QLineEdit::returnPressed, this, handlerSlot(this, &HostListWindow::addHostClicked));
    ui_->lst1->installEventFilter(this);
}

bool HostListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->lst1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        runHandler([this] { deleteHostClicked(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

HostListWindow::~HostListWindow() = default;

QTreeWidget& HostListWindow::hostList() { return *ui_->lst1; }
QLineEdit& HostListWindow::addressEdit() { return *ui_->edt1; }

void HostListWindow::loadHostFileIfExists() {
    if (!hostFileExists(hostFile_)) return;
    const std::string bytes = readHostFileBytes(hostFile_);  // a file we cannot open changes nothing
    std::vector<HostRow> loaded;
    try {
        parseHostList(bytes, loaded);
    } catch (const HostFileError&) {
        setRows(loaded);  // the rows read before the error stay, as the grid's own loader left them
        throw;
    }
    setRows(loaded);
}

std::vector<std::string> HostListWindow::hostAddresses() const {
    std::vector<std::string> addresses;
    const QTreeWidget& list = *ui_->lst1;
    addresses.reserve(static_cast<std::size_t>(list.topLevelItemCount()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) addresses.push_back(list.topLevelItem(i)->text(0).toStdString());
    return addresses;
}

std::vector<HostRow> HostListWindow::rows() const {
    std::vector<HostRow> result;
    const QTreeWidget& list = *ui_->lst1;
    result.reserve(static_cast<std::size_t>(list.topLevelItemCount()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) result.push_back(rowOf(*list.topLevelItem(i)));
    return result;
}

void HostListWindow::setRows(const std::vector<HostRow>& rows) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const HostRow& row : rows) items.push_back(makeItem(row).release());
    QTreeWidget& list = *ui_->lst1;
    list.clear();
    list.addTopLevelItems(items);  // takes ownership; one insertion for the whole list
    list.expandAll();
}

void HostListWindow::saveRows() const { saveHostFile(hostFile_, rows()); }

void HostListWindow::loadOnShow() {
    // What was typed and refused last time is not this time's.
    ui_->edt1->clear();
    ui_->hostProblem->hide();
    loadHostFileIfExists();
}

// Only an address the program can reach joins the list, once; otherwise a line under the
// field says why and the text stays for correcting.
void HostListWindow::addHostClicked() {
    const std::string entry = ui_->edt1->text().trimmed().toStdString();
    if (const auto problem = hostEntryProblem(entry, hostAddresses())) {
        ui_->hostProblem->setText(problemText(*problem));
        ui_->hostProblem->show();
        return;
    }
    ui_->hostProblem->hide();
    ui_->lst1->addTopLevelItem(makeItem(makeHostRow(entry)).release());
    ui_->edt1->clear();
}

QString HostListWindow::problemText(HostEntryProblem problem) {
    switch (problem) {
    case HostEntryProblem::Blank: return tr("请输入主机地址。");
    case HostEntryProblem::NotAnAddress: return tr("这不是IP地址或主机名。");
    case HostEntryProblem::BadPort: return tr("端口必须是1到65535。");
    case HostEntryProblem::AlreadyListed: return tr("这个主机已经在列表中。");
    }
    return {};
}

void HostListWindow::deleteHostClicked() {
    QTreeWidgetItem* focused = ui_->lst1->currentItem();
    if (!focused) return;
    // Deleting an item removes it from its parent or the list, and its children with it.
    std::unique_ptr<QTreeWidgetItem> removed(focused);
}

// A failed save throws before close(), so the dialog stays open with the user's rows.
void HostListWindow::saveAndCloseClicked() {
    saveRows();
    close();
}

void HostListWindow::saveOnClose() { saveRows(); }

void HostListWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) loadOnShow();  // not when the system merely restores the window
}

void HostListWindow::closeEvent(QCloseEvent* event) {
    // Refused until the save succeeds: if saveOnClose throws, the dialog stays open.
    event->ignore();
    saveOnClose();
    event->accept();
}

void HostListWindow::keyPressEvent(QKeyEvent* event) {
    if (!closeOnEscape(*this, *event)) QWidget::keyPressEvent(event);
}

}  // namespace dvr
