/*
 * Shows a query job's files as a checkable table. setRows takes the job and each row's channel,
 * and cellText builds each cell's text on demand from the job's records when data asks for display
 * or tool tip text. Ticks live in checked_ and the grey "already complete" marks in complete_;
 * setRows sizes both to the row count and clear empties them. setData and setRowsChecked emit
 * checkToggled for each changed row, while setAllChecked and markComplete emit only dataChanged.
 */
#include "app/NetFileListModel.h"

#include "app/ShownText.h"

#include <QColor>

#include <algorithm>

#include "text/TimeText.h"

namespace dvr {

namespace {
// Indexed by column. The empty headers belong to the hidden columns 3, 5, 6 and 7.
constexpr const char* kHeaders[kFileListColumns] = {"选择", "开始时间", "结束时间", "", "文件大小", "", "", "", "通道号"};
constexpr int column(FileListCell cell) { return static_cast<int>(cell); }
}  // namespace

NetFileListModel::NetFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

NetFileListModel::~NetFileListModel() = default;

void NetFileListModel::setRows(const QueryResult& result) {
    beginResetModel();
    job_ = result.job;
    channels_.clear();
    channelNames_ = {};
    // A result without a job leaves zero rows, so data never reaches job_ in that case.
    if (job_) {
        channels_.reserve(result.rows.size());
        for (const QueryRow& row : result.rows) {
            channels_.push_back(static_cast<std::uint8_t>(row.channel));
            // A channel outside 1..16 still gets its row but no name. A later row of the same
            // channel overwrites the name, e.g. two rows of channel 3 leave the second one's name
            // at index 2.
            if (row.channel >= 1 && row.channel <= static_cast<int>(channelNames_.size()))
                channelNames_[static_cast<std::size_t>(row.channel - 1)] = row.channelName;
        }
    }
    // Every row starts ticked and unmarked. Both vectors stay the size of channels_, which data
    // and setData index without bounds checks.
    checked_.assign(channels_.size(), 1);
    complete_.assign(channels_.size(), 0);
    endResetModel();
}

void NetFileListModel::clear() {
    beginResetModel();
    job_.reset();
    channels_.clear();
    channelNames_ = {};
    checked_.clear();
    complete_.clear();
    endResetModel();
}

void NetFileListModel::markComplete(const std::vector<bool>& complete) {
    // Stops at the shorter vector, so rows beyond a short list are left as they were. A false
    // entry never clears an earlier mark.
    for (std::size_t row = 0; row < complete.size() && row < complete_.size(); ++row) {
        if (!complete[row]) continue;
        complete_[row] = 1;
        checked_[row] = 0;
    }
    // One notification over every cell and role, since colour and tool tip change as well as the
    // tick.
    if (!checked_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kFileListColumns - 1));
}

std::int32_t NetFileListModel::sizeKb(int row) const {
    // at() throws for a row past the job's records.
    return job_->infos.at(static_cast<std::size_t>(row))->size;
}

void NetFileListModel::setAllChecked(bool checked) {
    std::fill(checked_.begin(), checked_.end(), checked ? 1 : 0);
    if (!checked_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

std::string NetFileListModel::channelName(int channel) const {
    if (channel < 1 || channel > static_cast<int>(channelNames_.size())) return {};
    return channelNames_[static_cast<std::size_t>(channel - 1)];
}

void NetFileListModel::setRowsChecked(const std::vector<int>& rows, bool checked) {
    std::vector<int> changed;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount()) continue;
        char& stored = checked_[static_cast<std::size_t>(row)];
        // Rows out of range or already in the wanted state are skipped, so no toggle is reported
        // for them.
        if ((stored != 0) == checked) continue;
        stored = checked ? 1 : 0;
        changed.push_back(row);
    }
    if (changed.empty()) return;
    // The range spans the lowest to the highest changed row, e.g. rows 7, 2, 5 give one
    // notification over 2..7, including the unchanged rows between.
    const auto [first, last] = std::minmax_element(changed.begin(), changed.end());
    emit dataChanged(index(*first, 0), index(*last, 0), {Qt::CheckStateRole});
    for (const int row : changed) emit checkToggled(row, checked);
}

std::string NetFileListModel::cellText(int row, int column) const {
    const auto index = static_cast<std::size_t>(row);
    const RecordFileInfo& file = *job_->infos.at(index);
    // Columns 3, 5 and 7 have no case and fall through to an empty string.
    switch (static_cast<FileListCell>(column)) {
    case FileListCell::Check: return checked_[index] ? "True" : "False";
    case FileListCell::StartTime: return chineseTimeText(file.start);
    case FileListCell::EndTime: return chineseTimeText(file.end);
    case FileListCell::SizeKb: return std::to_string(file.size);
    // The number is the row itself, since row r is file r of the job.
    case FileListCell::Number: return std::to_string(row);
    case FileListCell::Channel: return std::to_string(channels_[index]) + "通道";
    }
    return {};
}

int NetFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(channels_.size());
}

int NetFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileListColumns; }

QVariant NetFileListModel::data(const QModelIndex& index, int role) const {
    // Rows past the end are refused here, which guards the unchecked indexing below.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const bool complete = complete_[static_cast<std::size_t>(index.row())] != 0;
    // Completed rows answer grey and their own tool tip in every column before any column logic,
    // including the check cell.
    if (complete && role == Qt::ForegroundRole) return QColor(Qt::gray);
    if (complete && role == Qt::ToolTipRole) return shownMessage(QStringLiteral("已完整下载到所选目录"));
    if (index.column() == column(FileListCell::Check)) {
        if (role != Qt::CheckStateRole) return {};
        return checked_[static_cast<std::size_t>(index.row())] ? Qt::Checked : Qt::Unchecked;
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (role == Qt::ToolTipRole && index.column() == column(FileListCell::Channel)) {
        // The column shows the channel's number as it always has; its name, which the files
        // get, is one pause of the pointer away.
        const std::size_t channel = channels_[static_cast<std::size_t>(index.row())];
        // An unnamed channel falls through to the cell text, e.g. "3通道".
        if (channel >= 1 && channel <= channelNames_.size() && !channelNames_[channel - 1].empty())
            return QString::fromStdString(channelNames_[channel - 1]);
    }
    return QString::fromStdString(cellText(index.row(), index.column()));
}

bool NetFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != column(FileListCell::Check) || role != Qt::CheckStateRole ||
        index.row() >= rowCount())
        return false;
    // Any value but Qt::Checked, including PartiallyChecked, counts as unticked.
    const bool checked = value.toInt() == Qt::Checked;
    char& stored = checked_[static_cast<std::size_t>(index.row())];
    // Setting the state a row already has reports success without a notification or toggle.
    if ((stored != 0) == checked) return true;
    stored = checked ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkToggled(index.row(), checked);
    return true;
}

QVariant NetFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kFileListColumns)
        return {};
    return shownCaption(kHeaders[section]);
}

Qt::ItemFlags NetFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the check column is user-checkable. No cell is editable as text.
    if (index.column() == column(FileListCell::Check)) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

}  // namespace dvr
