#include "instructiondelegate.h"

#include "disassemblylistmodel.h"

#include <QApplication>
#include <QPainter>

namespace {

// The byte column is padded to this width by the row text itself.
const int byteColumnWidth = 60;
const int gap = 2;

} // namespace

InstructionDelegate::InstructionDelegate(const DisassemblyListModel* rows, QObject* parent)
    : QStyledItemDelegate(parent), model(rows)
{
}

QList<int> InstructionDelegate::columns(int addressDigits)
{
    const int address = gap;
    const int bytes = address + addressDigits + gap;
    return {address, bytes, bytes + byteColumnWidth + gap};
}

void InstructionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    if (model->rowKind(index.row()) != DisassemblyListModel::InstructionRow) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    // The parts after the leading tab: address, padded bytes, instruction text.
    const QStringList parts = {row.text.section(QLatin1Char('\t'), 1, 1), row.text.section(QLatin1Char('\t'), 2, 2),
                               row.text.section(QLatin1Char('\t'), 3)};
    row.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

    painter->save();
    painter->setFont(row.font);
    const QPalette::ColorGroup group = row.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(row.palette.color(group, row.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                 : QPalette::Text));
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &row, widget);
    const int character = QFontMetrics(row.font).horizontalAdvance(QLatin1Char('0'));
    const QList<int> starts = columns(model->addressDigits());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const int offset = starts.at(i) * character;
        const QRect cell(text.left() + offset, text.top(), qMax(0, text.width() - offset), text.height());
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts.at(i));
    }
    painter->restore();
}
