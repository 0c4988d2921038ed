#pragma once
// The file status window: one row per selected file of a task's job, with whether it has been
// downloaded. A snapshot, rebuilt each time it is opened. A double-click shows the file in its
// folder.

#include <QTreeWidget>
#include <QWidget>

#include <memory>

namespace Ui {
class FileStatusWindow;
}

namespace dvr {

class FolderOpener;

class FileStatusWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileStatusWindow)

public:
    static constexpr int kFileNameWidth = 401;
    static constexpr int kStateWidth = 100;

    explicit FileStatusWindow(QWidget* parent = nullptr);
    ~FileStatusWindow() override;

    QTreeWidget& fileList();

    /// Double-clicking a file opens its folder through `opener` (with the file selected).
    void setFolderOpener(FolderOpener& opener) { opener_ = &opener; }
    /// Opens the folder of the file in `item`'s first cell.
    void openFolderOfFile(QTreeWidgetItem* item);

protected:
    /// Esc closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::FileStatusWindow> ui_;
    FolderOpener* opener_ = nullptr;
};

}  // namespace dvr
