#include "app/FileStatusWindow.h"

#include <QFileInfo>

#include <algorithm>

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

void FileStatusWindow::showLines(const std::vector<FileStatusLine>& lines) {
    QTreeWidget& list = *ui_->lst1;
    bool sameFiles = list.topLevelItemCount() == static_cast<int>(lines.size());
    for (int i = 0; sameFiles && i < list.topLevelItemCount(); ++i)
        sameFiles = list.topLevelItem(i)->text(0) == lines[static_cast<std::size_t>(i)].path;
    if (!sameFiles) {
        list.clear();
        for (const FileStatusLine& line : lines) {
            auto* item = new QTreeWidgetItem(&list, {line.path, line.state, line.reason});
            item->setToolTip(0, line.path);  // the whole path, however narrow the column
        }
    } else {
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list.topLevelItem(i);
            const FileStatusLine& line = lines[static_cast<std::size_t>(i)];
            if (item->text(1) != line.state) item->setText(1, line.state);
            if (item->text(2) != line.reason) item->setText(2, line.reason);
        }
    }
    // A state is a few words ("Downloading 54%" in English): never cut; a column the user
    // widened stays as wide.
    constexpr int kCellMargins = 16;
    int stateWidth = 0;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        stateWidth = std::max(stateWidth, list.fontMetrics().horizontalAdvance(list.topLevelItem(i)->text(1)) + kCellMargins);
    if (list.columnWidth(1) < stateWidth) list.setColumnWidth(1, stateWidth);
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
