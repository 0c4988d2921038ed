#include "app/FileStatusWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>

#include "app/EscapeToClose.h"
#include "app/FolderOpener.h"
#include "app/WindowPlacement.h"
#include "ui_FileStatusWindow.h"

namespace dvr {

FileStatusWindow::FileStatusWindow(QWidget* parent) : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::FileStatusWindow>()) {
    ui_->setupUi(this);
    // Name, state and reason all within the window at its default size: the file name shares
    // the width with the reason; its folder is in the tool tip (every file of a task has the
    // same one, so it would only push the rest off to the right).
    QHeaderView& header = *ui_->lst1->header();
    header.setStretchLastSection(false);
    header.setSectionResizeMode(0, QHeaderView::Stretch);
    header.setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header.setSectionResizeMode(2, QHeaderView::Stretch);
    ui_->lst1->setTextElideMode(Qt::ElideMiddle);  // channel at the start, time at the end
    centreOnDesktop(*this, size());
    connect(ui_->lst1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { openFolderOfFile(item); });
}

void FileStatusWindow::showLines(const std::vector<FileStatusLine>& lines) {
    QTreeWidget& list = *ui_->lst1;
    bool sameFiles = list.topLevelItemCount() == static_cast<int>(lines.size());
    for (int i = 0; sameFiles && i < list.topLevelItemCount(); ++i)
        sameFiles = list.topLevelItem(i)->data(0, kPathRole).toString() == lines[static_cast<std::size_t>(i)].path;
    if (!sameFiles) {
        list.clear();
        for (const FileStatusLine& line : lines) {
            const QFileInfo file(line.path);
            auto* item = new QTreeWidgetItem(&list, {file.fileName(), line.state, line.reason});
            item->setData(0, kPathRole, line.path);
            item->setToolTip(0, QDir::toNativeSeparators(line.path));
        }
    } else {
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list.topLevelItem(i);
            const FileStatusLine& line = lines[static_cast<std::size_t>(i)];
            if (item->text(1) != line.state) item->setText(1, line.state);
            if (item->text(2) != line.reason) item->setText(2, line.reason);
        }
    }
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        // A reason may be longer than its column: the whole of it in the tool tip.
        QTreeWidgetItem* item = list.topLevelItem(i);
        item->setToolTip(2, item->text(2));
    }
}

void FileStatusWindow::openFolderOfFile(QTreeWidgetItem* item) {
    if (!item || !opener_) return;
    const QString file = item->data(0, kPathRole).toString();
    if (file.isEmpty()) return;
    opener_->openFolder(QFileInfo(file).absolutePath(), file);
}

FileStatusWindow::~FileStatusWindow() = default;

QTreeWidget& FileStatusWindow::fileList() { return *ui_->lst1; }

void FileStatusWindow::keyPressEvent(QKeyEvent* event) {
    if (!closeOnEscape(*this, *event)) QWidget::keyPressEvent(event);
}

}  // namespace dvr
