#pragma once
// Paints the task list: the progress cell as a progress bar carrying the cell's own text, and
// an icon in the state cell that tells finished, partly failed and unreachable tasks apart at
// a glance. Every cell is shown in the interface language; the model's texts stay as stored.
// What it decides it reads from the model's typed progress (TaskListModel::ProgressRole).

#include <QIcon>

#include <functional>
#include <optional>

#include "app/ShownTextDelegate.h"

namespace dvr {

/// What the state icon says about a task row.
enum class TaskRowLook { Plain, Connecting, Downloading, Finished, FinishedWithFailures, FinishedWithNothing, ConnectFailed };

class TaskListDelegate final : public ShownTextDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListDelegate)

public:
    /// The tool tip of a task row by its model row; empty: the cell's own tip.
    using RowToolTip = std::function<QString(int row)>;

    explicit TaskListDelegate(QObject* parent = nullptr);

    void setRowToolTip(RowToolTip rowToolTip) { rowToolTip_ = std::move(rowToolTip); }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// The share of the task's bytes that arrived and were kept, 0 … 100; nullopt for a row
    /// without a task, which is painted as plain text. Never the task's own percentage (files
    /// gone through), which reads 100% for a task that fetched nothing.
    static std::optional<int> progressPercent(const QModelIndex& index);
    /// The look of the row that `index` belongs to, from its task's phase and failure count.
    static TaskRowLook rowLook(const QModelIndex& index);
    /// The cell in the interface language, formatted from the task's progress where it can be.
    QString shownText(const QModelIndex& index) const override;
    /// `text` as one line within `width` pixels: styles wrap a bar's text at its spaces, and a
    /// second line is cut off by the row.
    static QString barText(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    RowToolTip rowToolTip_;
};

}  // namespace dvr
