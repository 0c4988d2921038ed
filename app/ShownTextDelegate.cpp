/*
 * Sends every cell text and tool tip through the column-keyed shown_ function. The view then
 * paints, sizes and shows tool tips with the text the user reads, while the model still holds and
 * returns the stored text. initStyleOption swaps the painted text, and helpEvent swaps the tool
 * tip.
 */
#include "app/ShownTextDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace dvr {

ShownTextDelegate::ShownTextDelegate(ShownText shown, QObject* parent)
    : QStyledItemDelegate(parent), shown_(std::move(shown)) {}

QString ShownTextDelegate::shownText(const QModelIndex& index) const {
    return shown_(index.column(), index.data(Qt::DisplayRole).toString());
}

void ShownTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only cells that carry display text get the shown text, so a cell with only an icon or check
    // box stays as the base class set it.
    if (option->features & QStyleOptionViewItem::HasDisplay) option->text = shownText(index);
}

bool ShownTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // The tool tip is replaced only when the model has one for this cell; every other help event
    // goes to the base class.
    if (event && view && event->type() == QEvent::ToolTip && index.data(Qt::ToolTipRole).isValid()) {
        const QString tip = shown_(index.column(), index.data(Qt::ToolTipRole).toString());
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace dvr
