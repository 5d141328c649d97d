#include "byteview.h"

#include "byteplaces.h"
#include "byterows.h"

#include <QAbstractItemDelegate>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {

// Space left of the offset column, in pixels.
const int leftMargin = 4;
const int dragStepMs = 40;

} // namespace

QColor regionColour(RegionKind kind)
{
    switch (kind) {
    case RegionKind::Uncovered: return QColor(0xd0, 0xd0, 0xd0);
    case RegionKind::FileHeader: return QColor(0xff, 0xb8, 0xb8);
    case RegionKind::ProgramHeaders: return QColor(0xff, 0xd0, 0xa0);
    case RegionKind::SectionHeaders: return QColor(0xf0, 0xd8, 0x90);
    case RegionKind::Code: return QColor(0xc4, 0xdc, 0xff);
    case RegionKind::ReadOnlyData: return QColor(0xd4, 0xf0, 0xc0);
    case RegionKind::WritableData: return QColor(0xff, 0xf0, 0xa8);
    case RegionKind::Strings: return QColor(0xb8, 0xf0, 0xe0);
    case RegionKind::Symbols: return QColor(0xe4, 0xcc, 0xff);
    case RegionKind::Relocations: return QColor(0xff, 0xcc, 0xec);
    case RegionKind::Dynamic: return QColor(0xb8, 0xe8, 0xf8);
    case RegionKind::Notes: return QColor(0xe8, 0xe8, 0xb0);
    case RegionKind::Other: return QColor(0xf6, 0xf6, 0xf6);
    }
    return QColor(Qt::white);
}

ByteRowsModel::ByteRowsModel(const BytePlaces* shown, QObject* parent) : QAbstractListModel(parent), places(shown) {}

int ByteRowsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const uint64_t size = places->file().size();
    return int(std::min<uint64_t>((size + bytesPerRow - 1) / bytesPerRow, uint64_t(INT_MAX)));
}

QVariant ByteRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QVariant();
    const ByteReader& file = places->file();
    const uint64_t start = uint64_t(index.row()) * bytesPerRow;
    return QString::fromLatin1(byteRowText(file, start, start, file.size(), offsetDigits(file.size())));
}

// Paints one row of the view: the colours of its bytes' regions, the
// selection and the cursor under the row's text, which is laid out in the
// view's fixed-width font.
class ByteRowDelegate : public QAbstractItemDelegate
{
public:
    explicit ByteRowDelegate(ByteView* owner) : QAbstractItemDelegate(owner), view(owner) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        const QFontMetrics metrics(view->font());
        return QSize(leftMargin * 2 + metrics.horizontalAdvance(QLatin1Char('0')) * view->rowColumns(),
                     metrics.height() + 2);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(view->font());
        const int cell = metrics.horizontalAdvance(QLatin1Char('0'));
        const QRect row = option.rect;
        const int x0 = row.left() + leftMargin;
        const ByteReader& file = view->places->file();
        const uint64_t start = uint64_t(index.row()) * bytesPerRow;
        const uint64_t end = std::min(file.size(), start + bytesPerRow);
        const FileRegions& regions = view->places->regions();
        const FileRegion* region = regions.regionAt(start);
        const QColor selected = option.palette.color(QPalette::Active, QPalette::Highlight);
        for (uint64_t at = start; at < end; ++at) {
            while (region && at >= region->offset + region->size)
                region = region + 1 < regions.regions().data() + regions.regions().size() ? region + 1 : nullptr;
            const int i = int(at - start);
            const QColor colour = view->_selected(at) ? selected : regionColour(region ? region->kind : RegionKind::Uncovered);
            // Hex cells reach to the next one, so that a region reads as one band.
            const int hexWidth = (i == 7 ? 4 : i == 15 ? 2 : 3) * cell;
            painter->fillRect(QRect(x0 + view->hexColumn(i) * cell, row.top(), hexWidth, row.height()), colour);
            painter->fillRect(QRect(x0 + view->characterColumn(i) * cell, row.top(), cell, row.height()), colour);
        }
        // Each byte's text in its own cell, so that the columns hold in any font.
        painter->setFont(view->font());
        const QPen text = option.palette.color(QPalette::Text);
        const QPen highlighted = option.palette.color(QPalette::Active, QPalette::HighlightedText);
        const auto cellRect = [&](int column, int width) {
            return QRect(x0 + column * cell, row.top(), width * cell, row.height());
        };
        painter->setPen(text);
        painter->drawText(cellRect(0, view->offsetColumns() + 2), Qt::AlignLeft | Qt::AlignVCenter,
                          QString::number(start, 16).rightJustified(view->offsetColumns(), QLatin1Char('0')));
        static const char digits[] = "0123456789abcdef";
        for (uint64_t at = start; at < end; ++at) {
            const int i = int(at - start);
            uint8_t c = 0;
            file.u8(at, &c);
            painter->setPen(view->_selected(at) ? highlighted : text);
            const QChar pair[2] = {QLatin1Char(digits[c >> 4]), QLatin1Char(digits[c & 0xf])};
            painter->drawText(cellRect(view->hexColumn(i), 2), Qt::AlignCenter, QString(pair, 2));
            painter->drawText(cellRect(view->characterColumn(i), 1), Qt::AlignCenter,
                              QString(QLatin1Char(printableByte(c) ? char(c) : '.')));
        }
        const uint64_t cursor = view->cursor();
        if (cursor >= start && cursor < end) {
            const int i = int(cursor - start);
            painter->setPen(QPen(option.palette.color(QPalette::Text), 1));
            painter->drawRect(QRect(x0 + view->hexColumn(i) * cell - 1, row.top(), 2 * cell + 1, row.height() - 1));
            painter->drawRect(QRect(x0 + view->characterColumn(i) * cell, row.top(), cell - 1, row.height() - 1));
        }
    }

private:
    ByteView* view;
};

ByteView::ByteView(const BytePlaces* shown, QWidget* parent) : RowView(parent), places(shown), rows(shown)
{
    digits = offsetDigits(places->file().size());
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setSelectionMode(NoSelection);
    setItemDelegate(new ByteRowDelegate(this));
    setModel(&rows);
    dragTimer.setInterval(dragStepMs);
    connect(&dragTimer, SIGNAL(timeout()), this, SLOT(_dragStep()));
}

ByteView::~ByteView()
{
    // The delegate reads the view; it goes first.
    delete itemDelegate();
}

uint64_t ByteView::fileSize() const
{
    return places->file().size();
}

int ByteView::hexColumn(int byte) const
{
    return digits + 2 + 3 * byte + (byte >= 8 ? 1 : 0);
}

int ByteView::characterColumn(int byte) const
{
    return digits + 53 + byte;
}

int ByteView::rowColumns() const
{
    return digits + 70;
}

uint64_t ByteView::selectionStart() const
{
    return rangeSelected ? std::min(anchorByte, cursorByte) : cursorByte;
}

uint64_t ByteView::selectionSize() const
{
    if (fileSize() == 0)
        return 0;
    return rangeSelected ? std::max(anchorByte, cursorByte) - std::min(anchorByte, cursorByte) + 1 : 1;
}

bool ByteView::_selected(uint64_t offset) const
{
    return rangeSelected && offset >= selectionStart() && offset - selectionStart() < selectionSize();
}

void ByteView::selectBytes(uint64_t offset, uint64_t count)
{
    const uint64_t size = fileSize();
    if (size == 0)
        return;
    offset = std::min(offset, size - 1);
    count = std::clamp<uint64_t>(count, 1, size - offset);
    cursorByte = offset;
    anchorByte = offset + count - 1;
    rangeSelected = count > 1;
    _bringIntoSight(offset, true);
    viewport()->update();
    emit cursorMoved(cursorByte);
}

// A place out of view comes in near the top, with a row above it, when far
// away; next to the rows shown, the view steps to it.
void ByteView::_bringIntoSight(uint64_t offset, bool farToTop)
{
    const int row = int(std::min<uint64_t>(offset / bytesPerRow, uint64_t(INT_MAX)));
    const int top = topRow();
    if (row >= top && row < top + pageRows())
        return;
    if (farToTop && (row < top - 1 || row > top + pageRows()))
        setTopRow(row - 1);
    else if (row < top)
        setTopRow(row);
    else
        setTopRow(row - pageRows() + 1);
}

qint64 ByteView::byteAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return -1;
    const int cell = std::max(1, QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')));
    const int x = point.x() + horizontalOffset() - leftMargin;
    if (x < 0)
        return -1;
    const int column = x / cell;
    int byte = -1;
    if (column >= hexColumn(0) && column < hexColumn(15) + 2) {
        for (int i = 15; i >= 0 && byte < 0; --i) {
            if (column >= hexColumn(i))
                byte = i;
        }
    } else if (column >= characterColumn(0) && column <= characterColumn(15)) {
        byte = column - characterColumn(0);
    }
    if (byte < 0)
        return -1;
    const uint64_t offset = uint64_t(index.row()) * bytesPerRow + uint64_t(byte);
    return offset < fileSize() ? qint64(offset) : -1;
}

// The byte a drag reaches, bounded to the rows and columns: past the bytes
// of a row, its last byte; above or below the view, the rows there.
uint64_t ByteView::_byteAtDrag(const QPoint& point) const
{
    const qint64 rowCount = rows.rowCount();
    const int height = std::max(1, rowHeight());
    const qint64 row = std::clamp<qint64>(qint64(topRow()) + (point.y() >= 0 ? point.y() / height : point.y() / height - 1),
                                          0, rowCount - 1);
    const int cell = std::max(1, QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')));
    const int column = (point.x() + horizontalOffset() - leftMargin) / cell;
    int byte = 0;
    if (column >= characterColumn(0))
        byte = std::min(15, column - characterColumn(0));
    else
        for (int i = 0; i < 16; ++i) {
            if (column >= hexColumn(i))
                byte = i;
        }
    return std::min(uint64_t(row) * bytesPerRow + uint64_t(byte), fileSize() - 1);
}

void ByteView::_moveCursor(qint64 to, bool extend)
{
    const uint64_t size = fileSize();
    if (size == 0)
        return;
    const uint64_t next = uint64_t(std::clamp<qint64>(to, 0, qint64(size - 1)));
    if (extend) {
        if (!rangeSelected)
            anchorByte = cursorByte;
        rangeSelected = true;
    } else {
        rangeSelected = false;
        anchorByte = next;
    }
    cursorByte = next;
    _bringIntoSight(next, false);
    viewport()->update();
    emit cursorMoved(cursorByte);
}

// Ctrl+F is the byte view's find while it has the focus, not the window's filter.
bool ByteView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier) {
            event->accept();
            return true;
        }
    }
    return RowView::event(event);
}

bool ByteView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const qint64 byte = byteAt(help->pos());
        if (byte < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("0x%1: ").arg(QString::number(byte, 16)) +
                               places->describe(uint64_t(byte)).oneLine(),
                           viewport());
        return true;
    }
    return RowView::viewportEvent(event);
}

void ByteView::keyPressEvent(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const qint64 cursor = qint64(cursorByte);
    const qint64 row = qint64(bytesPerRow);
    const qint64 page = qint64(std::max(1, pageRows() - 1)) * row;
    const qint64 rowStart = cursor - cursor % row;
    qint64 to = cursor;
    switch (event->key()) {
    case Qt::Key_Left: to = cursor - 1; break;
    case Qt::Key_Right: to = cursor + 1; break;
    case Qt::Key_Up: to = cursor - row; break;
    case Qt::Key_Down: to = cursor + row; break;
    case Qt::Key_PageUp:
        setTopRow(topRow() - int(page / row));
        to = cursor - page;
        break;
    case Qt::Key_PageDown:
        setTopRow(topRow() + int(page / row));
        to = cursor + page;
        break;
    case Qt::Key_Home: to = control ? 0 : rowStart; break;
    case Qt::Key_End: to = control ? qint64(fileSize()) - 1 : rowStart + row - 1; break;
    case Qt::Key_F:
        if (control) {
            emit findRequested();
            event->accept();
            return;
        }
        event->ignore();
        return;
    default:
        if (event == QKeySequence::SelectAll && fileSize() > 0) {
            selectBytes(0, fileSize());
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    // Up from the first row and down from the last stay where they are.
    if ((event->key() == Qt::Key_Up && cursor < row) || (event->key() == Qt::Key_Down && to >= qint64(fileSize())))
        to = cursor;
    _moveCursor(to, extend);
    event->accept();
}

void ByteView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const qint64 byte = byteAt(event->position().toPoint());
    event->accept();
    if (byte < 0)
        return;
    if (event->button() == Qt::RightButton) {
        if (!_selected(uint64_t(byte)))
            _moveCursor(byte, false);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    _moveCursor(byte, event->modifiers() & Qt::ShiftModifier);
    dragging = true;
}

void ByteView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractItemView::mouseMoveEvent(event);
        return;
    }
    dragPoint = event->position().toPoint();
    const uint64_t byte = _byteAtDrag(dragPoint);
    if (byte != cursorByte)
        _moveCursor(qint64(byte), true);
    const bool outside = dragPoint.y() < 0 || dragPoint.y() >= viewport()->height();
    if (outside && !dragTimer.isActive())
        dragTimer.start();
    else if (!outside)
        dragTimer.stop();
    event->accept();
}

void ByteView::_dragStep()
{
    if (!dragging) {
        dragTimer.stop();
        return;
    }
    setTopRow(topRow() + (dragPoint.y() < 0 ? -1 : 1));
    const uint64_t byte = _byteAtDrag(dragPoint);
    if (byte != cursorByte)
        _moveCursor(qint64(byte), true);
}

void ByteView::mouseReleaseEvent(QMouseEvent* event)
{
    dragging = false;
    dragTimer.stop();
    event->accept();
}

void ByteView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const qint64 byte = byteAt(event->position().toPoint());
    event->accept();
    if (event->button() == Qt::LeftButton && byte >= 0) {
        _moveCursor(byte, false);
        emit byteActivated(quint64(byte));
    }
}

void ByteView::scrollContentsBy(int dx, int dy)
{
    RowView::scrollContentsBy(dx, dy);
    emit viewMoved();
}

FileStrip::FileStrip(const BytePlaces* shown, ByteView* rows, QWidget* parent)
    : QWidget(parent), places(shown), view(rows)
{
    setToolTip(QStringLiteral("The whole file to scale: click to go there"));
    connect(view, SIGNAL(viewMoved()), this, SLOT(update()));
    connect(view, SIGNAL(cursorMoved(quint64)), this, SLOT(update()));
}

QSize FileStrip::sizeHint() const
{
    return QSize(16, 100);
}

int FileStrip::_yOf(uint64_t offset) const
{
    const uint64_t size = std::max<uint64_t>(1, places->file().size());
    return int(double(std::min(offset, size)) / double(size) * height());
}

uint64_t FileStrip::_offsetAt(int y) const
{
    const uint64_t size = places->file().size();
    if (size == 0 || height() <= 0)
        return 0;
    const double share = std::clamp(double(y) / double(height()), 0.0, 1.0);
    return std::min(size - 1, uint64_t(share * double(size)));
}

void FileStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), regionColour(RegionKind::Uncovered));
    for (const FileRegion& region : places->regions().regions()) {
        const int top = _yOf(region.offset);
        const int bottom = std::max(top + 1, _yOf(region.offset + region.size));
        painter.fillRect(QRect(0, top, width(), bottom - top), regionColour(region.kind).darker(115));
    }
    const uint64_t first = uint64_t(view->topRow()) * bytesPerRow;
    const uint64_t last = first + uint64_t(view->pageRows()) * bytesPerRow;
    const int top = _yOf(first);
    const int bottom = std::max(top + 3, _yOf(last));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRect(0, top, width() - 1, bottom - top));
    painter.setPen(QPen(Qt::red, 2));
    const int cursor = _yOf(view->cursor());
    painter.drawLine(0, cursor, width(), cursor);
}

void FileStrip::mousePressEvent(QMouseEvent* event)
{
    emit offsetChosen(_offsetAt(int(event->position().y())));
}

void FileStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        emit offsetChosen(_offsetAt(int(event->position().y())));
}
