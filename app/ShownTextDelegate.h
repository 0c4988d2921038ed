#pragma once
// Shows a view's cells in the interface language without touching the model: the model keeps
// the texts the program stores and reads back, the delegate translates them for painting, for
// size hints and for tool tips.

#include <QStyledItemDelegate>

#include <functional>

namespace dvr {

class ShownTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShownTextDelegate)

public:
    /// `shown` turns a column's stored text into the text the user reads.
    using ShownText = std::function<QString(int column, const QString& stored)>;

    explicit ShownTextDelegate(ShownText shown, QObject* parent = nullptr);

    /// The text painted for `index`.
    virtual QString shownText(const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    ShownText shown_;
};

}  // namespace dvr
