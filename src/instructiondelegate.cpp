#include "instructiondelegate.h"

#include "disassemblylistmodel.h"
#include "rowformat.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>

#include <algorithm>

InstructionDelegate::InstructionDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void InstructionDelegate::setAddressDigits(int digits)
{
    addressDigits = std::max(1, digits);
}

void InstructionDelegate::setLongestInstruction(int bytes)
{
    longestBytes = bytes;
}

namespace {

// The characters of text an instruction row keeps in view before the bytes
// column gives way: most instruction texts are shorter.
const int textInView = 32;
// The bytes column never gets narrower than the first two bytes and an ellipsis.
const int fewestByteCharacters = 7;

} // namespace

// The bytes column is as wide as the longest instruction needs, unless the
// list's visible width then leaves less than textInView characters of text.
int InstructionDelegate::_byteCharacters(int character, const QWidget* view) const
{
    const int wanted = byteCharacters(longestBytes);
    const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
    // A list not shown has no visible width yet.
    if (!area || !area->isVisible() || character <= 0)
        return wanted;
    const InstructionColumns columns = instructionColumns(addressDigits, wanted);
    const int visible = area->viewport()->width() / character;
    const int over = columns.text + textInView - visible;
    return over > 0 ? std::max(fewestByteCharacters, wanted - over) : wanted;
}

void InstructionDelegate::setHighlight(const QString& text)
{
    marked = text;
}

QString InstructionDelegate::highlight() const
{
    return marked;
}

int InstructionDelegate::_characterWidth(const QFont& font) const
{
    if (measuredWidth < 0 || font != measuredFont) {
        measuredFont = font;
        measuredWidth = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
    }
    return measuredWidth;
}

QList<InstructionDelegate::Part> InstructionDelegate::_parts(const QModelIndex& index, const QFont& font,
                                                            const QWidget* view) const
{
    const int kind = index.data(DisassemblyListModel::RowKindRole).toInt();
    const QString text = index.data(DisassemblyListModel::TextRole).toString();
    if (kind != DisassemblyListModel::InstructionRow)
        return {{0, text, true}};
    const int character = _characterWidth(font);
    const int bytes = _byteCharacters(character, view);
    const InstructionColumns columns = instructionColumns(addressDigits, bytes);
    QList<Part> parts{{columns.address * character,
                       QString::number(index.data(DisassemblyListModel::AddressRole).toULongLong(), 16)},
                      {columns.bytes * character, index.data(DisassemblyListModel::BytesRole).toString(), false,
                       bytes < byteCharacters(longestBytes) ? bytes * character : 0},
                      {columns.text * character, text, true}};
    const QString annotation = index.data(DisassemblyListModel::AnnotationRole).toString();
    if (!annotation.isEmpty())
        parts.append({annotationColumn(columns, int(text.size())) * character, annotation, true});
    return parts;
}

QSize InstructionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QFontMetrics metrics(row.font);
    const QList<Part> parts = _parts(index, row.font, option.widget);
    const int width = parts.last().x + metrics.horizontalAdvance(parts.last().text);
    row.text = QStringLiteral("Xgj_");
    const QSize base = QStyledItemDelegate::sizeHint(row, index);
    const int margin = 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    return QSize(width + margin, std::max(base.height(), metrics.height() + 2));
}

void InstructionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    row.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

    const QPalette::ColorGroup group = !(row.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (row.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const bool selected = row.state & QStyle::State_Selected;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &row, widget);
    painter->save();
    painter->setFont(row.font);
    const QList<Part> parts = _parts(index, row.font, widget);
    for (const Part& searched : parts) {
        if (marked.isEmpty() || !searched.searched)
            continue;
        const QRect cell(text.left() + searched.x, text.top(), std::max(0, text.width() - searched.x), text.height());
        _markMatches(painter, cell, searched.text, row.font,
                     row.palette.color(group, selected ? QPalette::Highlight : QPalette::Link));
    }
    painter->setPen(row.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics metrics(row.font);
    for (const Part& part : parts) {
        const QRect cell(text.left() + part.x, text.top(), std::max(0, text.width() - part.x), text.height());
        const QString shown = part.width > 0 ? metrics.elidedText(part.text, Qt::ElideRight, part.width) : part.text;
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

// A light band under each occurrence, so that the text stays readable.
void InstructionDelegate::_markMatches(QPainter* painter, const QRect& cell, const QString& text, const QFont& font,
                                       const QColor& colour) const
{
    const QFontMetrics metrics(font);
    QColor band = colour;
    band.setAlpha(90);
    for (qsizetype at = text.indexOf(marked, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(marked, at + marked.size(), Qt::CaseInsensitive)) {
        const int left = metrics.horizontalAdvance(text.left(at));
        const int width = metrics.horizontalAdvance(text.mid(at, marked.size()));
        painter->fillRect(QRect(cell.left() + left, cell.top() + 1, width, cell.height() - 2), band);
    }
}
