#include "TForm3.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QList>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QStyle>
#include <QPushButton>
#include <QTreeWidget>

#include "ui_TForm3.h"

namespace dvr {

namespace {

// What an item keeps beside what it shows: the file's four numbers and every text (the grid
// shows only cell 0, but a row read from the file is written back with all its texts).
enum ItemRole : int {
    TextsRole = Qt::UserRole,
    ImageIndexRole,
    SelectedImageIndexRole,
    StateIndexRole,
    UserDataRole,
};

QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) list.push_back(QString::fromStdString(text));
    return list;
}

std::unique_ptr<QTreeWidgetItem> makeItem(const HostRow& row) {
    auto item = std::make_unique<QTreeWidgetItem>();
    const QStringList texts = toQStrings(row.texts);
    item->setText(0, texts.isEmpty() ? QString() : texts.front());
    item->setData(0, TextsRole, texts);
    item->setData(0, ImageIndexRole, row.imageIndex);
    item->setData(0, SelectedImageIndexRole, row.selectedImageIndex);
    item->setData(0, StateIndexRole, row.stateIndex);
    item->setData(0, UserDataRole, row.userData);
    for (const HostRow& child : row.children) item->addChild(makeItem(child).release());
    return item;
}

HostRow rowOf(const QTreeWidgetItem& item) {
    HostRow row;
    for (const QString& text : item.data(0, TextsRole).toStringList()) row.texts.push_back(text.toStdString());
    row.imageIndex = item.data(0, ImageIndexRole).toInt();
    row.selectedImageIndex = item.data(0, SelectedImageIndexRole).toInt();
    row.stateIndex = item.data(0, StateIndexRole).toInt();
    row.userData = item.data(0, UserDataRole).toInt();
    for (int i = 0; i < item.childCount(); ++i) row.children.push_back(rowOf(*item.child(i)));
    return row;
}

}  // namespace

class TForm3::HandlerEvent final : public QEvent {
public:
    explicit HandlerEvent(Handler handler) : QEvent(type()), handler(handler) {}
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    const Handler handler;
};

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TForm3>()) {
    ui_->setupUi(this);
    setObjectName("TForm3");
    ui_->lst1->header()->resizeSection(0, kHostColumnWidth);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(kClientWidth, kClientHeight),
                                        screen->availableGeometry()));

    connectHandler(*ui_->spSkinButton3, &TForm3::spSkinButton3Click);
    connectHandler(*ui_->spSkinButton2, &TForm3::spSkinButton2Click);
    connectHandler(*ui_->spSkinButton1, &TForm3::spSkinButton1Click);
}

// Qt's signal delivery must not be unwound by an exception (Qt is built without exception
// cleanup and leaves its sender bookkeeping dangling). So a button runs its handler inside an
// event sent to this dialog: an error the handler throws passes only through event dispatch
// into the application's notify(), which shows it, and the click then returns normally.
void TForm3::connectHandler(QPushButton& button, Handler handler) {
    connect(&button, &QPushButton::clicked, this, [this, handler] {
        HandlerEvent event(handler);
        QCoreApplication::sendEvent(this, &event);
    });
}

bool TForm3::event(QEvent* event) {
    if (event->type() == HandlerEvent::type()) {
        (this->*static_cast<HandlerEvent*>(event)->handler)();
        return true;
    }
    return QWidget::event(event);
}

TForm3::~TForm3() = default;

QTreeWidget& TForm3::hostList() { return *ui_->lst1; }
QLineEdit& TForm3::addressEdit() { return *ui_->edt1; }

void TForm3::loadHostFileIfExists() {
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

std::vector<std::string> TForm3::hostAddresses() const {
    std::vector<std::string> addresses;
    const QTreeWidget& list = *ui_->lst1;
    addresses.reserve(static_cast<std::size_t>(list.topLevelItemCount()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) addresses.push_back(list.topLevelItem(i)->text(0).toStdString());
    return addresses;
}

std::vector<HostRow> TForm3::rows() const {
    std::vector<HostRow> result;
    const QTreeWidget& list = *ui_->lst1;
    result.reserve(static_cast<std::size_t>(list.topLevelItemCount()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) result.push_back(rowOf(*list.topLevelItem(i)));
    return result;
}

void TForm3::setRows(const std::vector<HostRow>& rows) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const HostRow& row : rows) items.push_back(makeItem(row).release());
    QTreeWidget& list = *ui_->lst1;
    list.clear();
    list.addTopLevelItems(items);  // takes ownership; one insertion for the whole list
    list.expandAll();
}

void TForm3::saveRows() const { saveHostFile(hostFile_, rows()); }

void TForm3::FormShow() { loadHostFileIfExists(); }

// Added exactly as typed: the list accepts empty texts and duplicates.
void TForm3::spSkinButton3Click() {
    ui_->lst1->addTopLevelItem(makeItem(makeHostRow(ui_->edt1->text().toStdString())).release());
}

void TForm3::spSkinButton2Click() {
    QTreeWidgetItem* focused = ui_->lst1->currentItem();
    if (!focused) return;
    // Deleting an item removes it from its parent or the list, and its children with it.
    std::unique_ptr<QTreeWidgetItem> removed(focused);
}

// A failed save throws before close(), so the dialog stays open with the user's rows.
void TForm3::spSkinButton1Click() {
    saveRows();
    close();
}

void TForm3::FormClose() { saveRows(); }

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();  // not when the system merely restores the window
}

void TForm3::closeEvent(QCloseEvent* event) {
    // Refused until the save succeeds: if FormClose throws, the dialog stays open.
    event->ignore();
    FormClose();
    event->accept();
}

}  // namespace dvr
