#pragma once
// The new-task dialog's file list: one row per file of the last query, in job order (row r is
// file r), nine cells by fixed index. Only the check cell is editable; ticking or unticking it
// reports the row and the new value, which the dialog applies to the job.
//
// The cells are read from the job's own copies of the DVR's records when a row is painted:
// a full query has 16,000 rows, and keeping their texts a second time would cost megabytes
// for rows nobody scrolls to.

#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query/RecordQuery.h"

namespace dvr {

enum class FileListCell : int {
    Check = 0,      // "True" / "False", shown as a check box
    StartTime = 1,
    EndTime = 2,
    SizeKb = 4,
    Number = 6,     // hidden: the file's number in the job
    Channel = 8,    // "3通道"
};
inline constexpr int kFileListColumns = 9;
inline constexpr int kFileListHiddenColumns[] = {3, 5, 6, 7};

class NetFileListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetFileListModel)

public:
    explicit NetFileListModel(QObject* parent = nullptr);
    ~NetFileListModel() override;

    /// Shows the files of a query's job, all ticked. `result.rows` gives each file's channel.
    void setRows(const QueryResult& result);
    void clear();
    /// Ticks or unticks every row with one change notification; reports no toggles.
    void setAllChecked(bool checked);

    bool isChecked(int row) const { return checked_.at(static_cast<std::size_t>(row)) != 0; }
    /// Unticks the rows whose recording the output folder already holds complete and marks
    /// them (grey, with a tooltip saying so); the user may tick them again. Reports no toggles.
    void markComplete(const std::vector<bool>& complete);
    bool isMarkedComplete(int row) const { return complete_.at(static_cast<std::size_t>(row)) != 0; }
    /// The integer in a row's size cell.
    std::int32_t sizeKb(int row) const;
    /// A cell's text as the grid holds it ("True"/"False" for the check cell), UTF-8.
    std::string cellText(int row, int column) const;
    /// A row's recording as the DVR listed it, and its channel (1-based): the timeline draws these.
    const RecordFileInfo& recording(int row) const { return *job_->infos.at(static_cast<std::size_t>(row)); }
    int channel(int row) const { return channels_.at(static_cast<std::size_t>(row)); }
    /// The name channel `channel` (1-based) gives its files; "" when the DVR named it nothing.
    std::string channelName(int channel) const;
    /// Ticks or unticks `rows` with one change notification, reporting a toggle for each row
    /// whose tick changed (the dialog keeps the job's counts by them).
    void setRowsChecked(const std::vector<int>& rows, bool checked);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    /// The user ticked or unticked one row.
    void checkToggled(int row, bool checked);

private:
    std::shared_ptr<const FileInfo> job_;
    std::vector<std::uint8_t> channels_;  // 1-based channel of each row
    // The name of each channel (index: channel - 1) as its files are named: the channel
    // column's tool tip, beside the number the column shows.
    std::array<std::string, 16> channelNames_;
    std::vector<char> checked_;
    std::vector<char> complete_;  // already downloaded into the chosen folder
};

}  // namespace dvr
