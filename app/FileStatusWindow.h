#pragma once
// The file status window: one row per selected file of a task's job, with whether it has been
// downloaded, the file in flight and why a file did not arrive. The main window keeps it up to
// date while it is open. A double-click shows the file in its folder.

#include <QTreeWidget>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/FileStatusLines.h"

namespace Ui {
class FileStatusWindow;
}

namespace dvr {

class FolderOpener;

class FileStatusWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileStatusWindow)

public:
    /// The item role that holds a row's whole save path (the cell shows the file name).
    static constexpr int kPathRole = Qt::UserRole;

    explicit FileStatusWindow(QWidget* parent = nullptr);
    ~FileStatusWindow() override;

    QTreeWidget& fileList();
    /// Shows `lines`, changing the rows in place when they are the same files (the selection
    /// and the scroll position stay while the task goes on).
    void showLines(const std::vector<FileStatusLine>& lines);

    /// Double-clicking a file opens its folder through `opener` (with the file selected).
    void setFolderOpener(FolderOpener& opener) { opener_ = &opener; }
    /// Opens the folder of the file of `item`.
    void openFolderOfFile(QTreeWidgetItem* item);

protected:
    /// Esc closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::FileStatusWindow> ui_;
    FolderOpener* opener_ = nullptr;
};

}  // namespace dvr
