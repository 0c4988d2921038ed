#pragma once
// The host list dialog: the DVR addresses the user keeps, one top-level row per host, saved to
// the host file when the dialog closes. Modeless; created once and only shown and hidden.

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/HostEntryCheck.h"
#include "hosts/HostFile.h"
#include "hosts/HostRow.h"

class QCloseEvent;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTreeWidget;

namespace Ui {
class HostListWindow;
}

namespace dvr {

class HostListWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostListWindow)

public:
    static constexpr int kClientWidth = 344;
    static constexpr int kClientHeight = 383;
    static constexpr int kGridHeight = 233;
    static constexpr int kHostColumnWidth = 203;

    explicit HostListWindow(QWidget* parent = nullptr);
    ~HostListWindow() override;

    /// The host file; a relative name is taken from the current directory at each use.
    const std::filesystem::path& hostFile() const { return hostFile_; }
    void setHostFile(std::filesystem::path file) { hostFile_ = std::move(file); }

    /// Loads the host file into the list, replacing its rows, when the file exists; otherwise the
    /// list keeps its rows. On a read error the list holds the rows read before it, and the error is
    /// thrown on.
    void loadHostFileIfExists();

    /// The address (first text) of each top-level row of the list, in order (UTF-8).
    std::vector<std::string> hostAddresses() const;

    /// The list's rows as the file stores them, children included.
    std::vector<HostRow> rows() const;
    /// Replaces the list's rows in one update.
    void setRows(const std::vector<HostRow>& rows);

    /// Writes the list to the host file; throws HostFileError.
    void saveRows() const;

    QTreeWidget& hostList();
    QLineEdit& addressEdit();

public slots:
    void loadOnShow();
    void addHostClicked();
    void deleteHostClicked();
    void saveAndCloseClicked();  // 退出
    void saveOnClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    /// Esc closes the window (saving the list, as the title bar's close does).
    void keyPressEvent(QKeyEvent* event) override;
    /// Delete in the list deletes the focused row, as 删除 does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QString problemText(HostEntryProblem problem);

    std::unique_ptr<Ui::HostListWindow> ui_;
    std::filesystem::path hostFile_ = kDefaultHostFileName;
};

}  // namespace dvr
