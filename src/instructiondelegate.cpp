#include "instructiondelegate.h"

#include "disassemblylistmodel.h"
#include "rowformat.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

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
// A part longer than this (a name of a hostile file's can run to the end of its
// string table) is measured by counting its characters, and only the ones in
// view are drawn: laying out all of them on every paint would stall the list.
const qsizetype longestLaidOutText = 1024;

// Whether text is long and each of its characters takes one cell of the font.
bool countedInCells(const QString& text, const QFont& font)
{
    return text.size() > longestLaidOutText && QFontInfo(font).fixedPitch()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// The advance of each character of a fixed-pitch font, as a line of them lays
// them out: a fraction of a pixel more or less than the rounded width.
qreal cellAdvance(const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
}

// The right edge of what the view shows, in the coordinates rows are painted in.
int rightEdgeInView(const QWidget* view, const QRect& row)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
    return area ? area->viewport()->width() : row.right() + 1;
}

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
    // A negative width means that nothing is measured yet, which matters when the first font asked
    // about equals the default one.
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
    const QString& last = parts.last().text;
    const int lastWidth = countedInCells(last, row.font) ? int(std::ceil(qreal(last.size()) * cellAdvance(row.font)))
                                                         : metrics.horizontalAdvance(last);
    const int width = parts.last().x + lastWidth;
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
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        if (part.width == 0 && countedInCells(part.text, row.font)) {
            // From the first character in view to the view's right edge.
            const qreal advance = cellAdvance(row.font);
            const qsizetype first = cell.left() < 0 ? qsizetype(-cell.left() / advance) : 0;
            const qsizetype inView = qsizetype((rightEdgeInView(widget, option.rect) - std::max(0, cell.left())) / advance) + 2;
            const qreal left = cell.left() + qreal(first) * advance;
            painter->drawText(QRectF(left, cell.top(), std::max(0.0, cell.right() + 1 - left), cell.height()), flags,
                              part.text.mid(first, std::max<qsizetype>(0, inView)));
            continue;
        }
        const QString shown = part.width > 0 ? metrics.elidedText(part.text, Qt::ElideRight, part.width) : part.text;
        painter->drawText(cell, flags, shown);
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
    // The search goes on behind each match, so matches do not overlap: "aa" in "aaaa" is marked at
    // 0 and 2. The marked text must not be empty, or the loop would never advance; paint checks
    // this.
    for (qsizetype at = text.indexOf(marked, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(marked, at + marked.size(), Qt::CaseInsensitive)) {
        // Measured from the text before the match, so the band follows the real glyph widths in a
        // proportional font too.
        const int left = metrics.horizontalAdvance(text.left(at));
        const int width = metrics.horizontalAdvance(text.mid(at, marked.size()));
        painter->fillRect(QRect(cell.left() + left, cell.top() + 1, width, cell.height() - 2), band);
    }
}
