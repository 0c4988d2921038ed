#include "app/FileStatusWindow.h"

#include <QFileInfo>

#include "app/EscapeToClose.h"
#include "app/FolderOpener.h"
#include "app/WindowPlacement.h"
#include "ui_FileStatusWindow.h"

namespace dvr {

FileStatusWindow::FileStatusWindow(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::FileStatusWindow>()) {
    ui_->setupUi(this);
    ui_->lst1->setColumnWidth(0, kFileNameWidth);
    ui_->lst1->setColumnWidth(1, kStateWidth);
    // Save paths are longer than the column; what tells them apart (channel and start time)
    // is the file name at the end, so the path is cut on the left and the name always shows
    // (each row's tooltip has the whole path).
    ui_->lst1->setTextElideMode(Qt::ElideLeft);
    centreOnDesktop(*this, size());
    connect(ui_->lst1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { openFolderOfFile(item); });
}

void FileStatusWindow::openFolderOfFile(QTreeWidgetItem* item) {
    if (!item || !opener_) return;
    const QString file = item->text(0);
    if (file.isEmpty()) return;
    opener_->openFolder(QFileInfo(file).absolutePath(), file);
}

FileStatusWindow::~FileStatusWindow() = default;

QTreeWidget& FileStatusWindow::fileList() { return *ui_->lst1; }

void FileStatusWindow::keyPressEvent(QKeyEvent* event) {
    if (!closeOnEscape(*this, *event)) QWidget::keyPressEvent(event);
}

}  // namespace dvr
