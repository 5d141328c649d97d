#include "uniformlistview.h"

#include <QAbstractItemDelegate>
#include <QCursor>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStylePainter>

#if QT_CONFIG(accessibility)
#include <QAccessible>
#endif

#include <algorithm>
#include <climits>
#include <utility>

// Each function below answers as QListView's own does for the configuration
// this view keeps, step for step where the steps can be seen (the order of
// the checks, the rectangles handed on, the rounding). Rows are numbered from
// the top, row r starting at r times the row height; the last row's size is
// every row's, as QListView takes it with uniform item sizes.

namespace {

// The rows laid out in a QListView item are at most this wide and high: it
// keeps their extent in shorts.
int itemExtent(int extent)
{
    return std::min(extent, int(SHRT_MAX));
}

} // namespace

UniformListView::UniformListView(QWidget* parent) : QListView(parent)
{
    setUniformItemSizes(true);
    // Scrolling by item would map every row to a scroll bar step; by pixel it
    // is a subtraction.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

UniformListView::~UniformListView() = default;

// As QListView lays out, less the walk over the rows: the contents are as
// wide as a row and as high as all of them.
void UniformListView::doItemsLayout()
{
    const State oldState = state();
    setState(ExpandingState);
    laidOutRows = 0;
    if (model() && model()->columnCount(rootIndex()) > 0) {
        // Places the viewport and the scroll bars for their present ranges first.
        setViewportMargins(viewportMargins());
        const int rows = _rowCount();
        if (rows > 0) {
            rowSize = _lastRowSize();
            laidOutRows = rows;
            resizeContents(rowSize.width(), int(qint64(rows) * rowSize.height()));
            viewport()->update();
        }
    }
    QAbstractItemView::doItemsLayout();
    setState(oldState);
}

QSize UniformListView::_lastRowSize() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = _layoutBounds();
    const QModelIndex sample = _row(_rowCount() - 1);
    const QAbstractItemDelegate* delegate = itemDelegateForIndex(sample);
    return delegate ? delegate->sizeHint(option, sample) : QSize();
}

// The viewport as if its scroll bars were shown, so that they do not blink.
QRect UniformListView::_layoutBounds() const
{
    QRect bounds(QPoint(), maximumViewportSize());
    int frameAroundContents = 0;
    if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents)) {
        QStyleOption option;
        option.initFrom(this);
        frameAroundContents = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option) * 2;
    }
    const int verticalMargin =
        verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && verticalScrollBar()->isVisible() &&
                !style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, verticalScrollBar())
            ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) + frameAroundContents
            : 0;
    const int horizontalMargin =
        horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded
            ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, horizontalScrollBar()) + frameAroundContents
            : 0;
    bounds.adjust(0, 0, -verticalMargin, -horizontalMargin);
    return bounds;
}

void UniformListView::reset()
{
    laidOutRows = 0;
    QListView::reset();
}

void UniformListView::setRootIndex(const QModelIndex& index)
{
    QListView::setRootIndex(index);
    laidOutRows = 0;
}

void UniformListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    laidOutRows = 0;
    QListView::rowsInserted(parent, start, end);
}

void UniformListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QListView::rowsAboutToBeRemoved(parent, start, end);
    laidOutRows = 0;
}

// Without a model the view shows an empty one.
int UniformListView::_rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex UniformListView::_row(int row) const
{
    return model() ? model()->index(row, modelColumn(), rootIndex()) : QModelIndex();
}

bool UniformListView::_isEnabled(const QModelIndex& index) const
{
    return model() && (model()->flags(index) & Qt::ItemIsEnabled);
}

// A row's item in contents coordinates, as wide as the viewport when that is
// wider than the row; an invalid item for a row not laid out.
QRect UniformListView::_itemRect(int row) const
{
    if (row < 0 || row >= laidOutRows)
        return QRect(-1, -1, 0, 0);
    const int width = std::max(rowSize.width(), viewport()->width());
    return QRect(0, int(qint64(row) * rowSize.height()), itemExtent(width), itemExtent(rowSize.height()));
}

QRect UniformListView::_flipX(const QRect& rect) const
{
    const int edge = std::max(viewport()->width(), contentsSize().width());
    return QRect(edge - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

QRect UniformListView::_viewItemRect(int row) const
{
    return isRightToLeft() ? _flipX(_itemRect(row)) : _itemRect(row);
}

bool UniformListView::_hasRect(const QModelIndex& index) const
{
    return index.isValid() && index.model() == model() && index.parent() == rootIndex() &&
           index.column() == modelColumn();
}

QRect UniformListView::_rectForIndex(const QModelIndex& index) const
{
    if (!_hasRect(index))
        return QRect();
    const_cast<UniformListView*>(this)->executeDelayedItemsLayout();
    return _viewItemRect(index.row());
}

QRect UniformListView::visualRect(const QModelIndex& index) const
{
    QRect rect = _rectForIndex(index);
    if (!rect.isValid())
        return rect;
    rect.setLeft(0);
    rect.setWidth(std::max(rect.width(), std::max(contentsSize().width(), viewport()->width())));
    const int dx = -horizontalOffset();
    const int dy = -verticalOffset();
    return rect.adjusted(dx, dy, dx, dy);
}

// The first and last laid-out rows whose tops lie between the area's top and
// bottom, starting from the row that holds its top; first above last when
// there are none.
std::pair<int, int> UniformListView::_intersectingRows(const QRect& area, bool doLayout) const
{
    if (doLayout)
        const_cast<UniformListView*>(this)->executeDelayedItemsLayout();
    const QRect a = isRightToLeft() ? _flipX(area.normalized()) : area.normalized();
    const int none = 0;
    if (laidOutRows <= 0 || a.left() == INT_MAX || a.right() < 0)
        return {none, none - 1};
    const qint64 height = rowSize.height();
    const qint64 top = a.top();
    const qint64 bottom = a.bottom();
    const qint64 lastRow = laidOutRows - 1;
    if (laidOutRows * height < top)
        return {none, none - 1};
    const qint64 first = top < 0 ? 0 : height > 0 ? std::min(top / height, lastRow) : lastRow;
    const qint64 last = bottom < 0 ? -1 : height > 0 ? std::min(bottom / height, lastRow) : lastRow;
    return {int(first), int(std::max(last, first - 1))};
}

// The last of the intersecting rows that the model still has.
QModelIndex UniformListView::_lastIntersecting(const QRect& area) const
{
    const auto [first, last] = _intersectingRows(area);
    for (int row = last; row >= first; --row) {
        const QModelIndex index = _row(row);
        if (index.isValid())
            return index;
    }
    return QModelIndex();
}

QModelIndex UniformListView::indexAt(const QPoint& point) const
{
    const QModelIndex index = _lastIntersecting(QRect(point.x() + horizontalOffset(), point.y() + verticalOffset(), 1, 1));
    if (index.isValid() && visualRect(index).contains(point))
        return index;
    return QModelIndex();
}

// The intersecting rows follow each other, so they make one range.
QItemSelection UniformListView::_selection(const QRect& area) const
{
    QItemSelection selection;
    auto [first, last] = _intersectingRows(area);
    last = std::min(last, _rowCount() - 1);
    if (first <= last)
        selection.select(_row(first), _row(last));
    return selection;
}

void UniformListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    if (rect.width() == 1 && rect.height() == 1) {
        // A press selects the one row under it.
        const QModelIndex top = _lastIntersecting(rect.translated(horizontalOffset(), verticalOffset()));
        if (top.isValid() && _isEnabled(top))
            selection.select(top, top);
    } else if (state() == DragSelectingState) {
        selection = _selection(rect.translated(horizontalOffset(), verticalOffset()));
    } else {
        // From the row at one corner to the row at the other, for keys and clicks.
        const QModelIndex tl =
            _lastIntersecting(QRect(rect.left() + horizontalOffset(), rect.top() + verticalOffset(), 1, 1));
        const QModelIndex br =
            _lastIntersecting(QRect(rect.right() + horizontalOffset(), rect.bottom() + verticalOffset(), 1, 1));
        if (tl.isValid() && br.isValid() && _isEnabled(tl) && _isEnabled(br)) {
            QRect first = _rectForIndex(tl);
            QRect last = _rectForIndex(br);
            QRect middle;
            if (first.center().x() > last.center().x())
                std::swap(first, last);
            const int height = contentsSize().height();
            if (first.left() != last.left()) {
                if (isRightToLeft())
                    first.setTop(0);
                else
                    first.setBottom(height);
                if (isRightToLeft())
                    last.setBottom(height);
                else
                    last.setTop(0);
                middle.setTop(0);
                middle.setBottom(height);
                middle.setLeft(first.right() + 1);
                middle.setRight(last.left() - 1);
            } else if (first.bottom() < last.top()) {
                first.setBottom(last.top() - 1);
            } else {
                last.setBottom(first.top() - 1);
            }
            selection.merge(_selection(first), QItemSelectionModel::Select);
            selection.merge(_selection(middle), QItemSelectionModel::Select);
            selection.merge(_selection(last), QItemSelectionModel::Select);
        }
    }
    selectionModel()->select(selection, command);
}

// The valid rows among the intersecting ones, for the small areas the cursor
// moves through.
QList<QModelIndex> UniformListView::_intersectingSet(const QRect& area) const
{
    QList<QModelIndex> indexes;
    const auto [first, last] = _intersectingRows(area);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = _row(row);
        if (index.isValid())
            indexes.append(index);
    }
    return indexes;
}

// The candidate nearest to the target, measured against the candidates' items
// before any right-to-left mirroring: along the other axis when one's centre
// lies within the other's extent, else by Manhattan distance.
QModelIndex UniformListView::_closestIndex(const QRect& target, const QList<QModelIndex>& candidates) const
{
    int shortest = INT_MAX;
    QModelIndex closest;
    for (const QModelIndex& index : candidates) {
        if (!index.isValid())
            continue;
        const QRect indexRect = _itemRect(index.row());
        int distance = 0;
        if ((target.center().x() >= indexRect.x() && target.center().x() < indexRect.right()) ||
            (indexRect.center().x() >= target.x() && indexRect.center().x() < target.right())) {
            distance = std::abs(indexRect.center().y() - target.center().y());
        } else if ((target.center().y() >= indexRect.y() && target.center().y() < indexRect.bottom()) ||
                   (indexRect.center().y() >= target.y() && indexRect.center().y() < target.bottom())) {
            distance = std::abs(indexRect.center().x() - target.center().x());
        } else {
            distance = (indexRect.center() - target.center()).manhattanLength();
        }
        if (distance < shortest) {
            shortest = distance;
            closest = index;
        }
    }
    return closest;
}

// The nearest enabled row from row on, in the direction given; -1 when there
// is none.
int UniformListView::_availableRow(int row, int direction) const
{
    const int rowCount = _rowCount();
    while (row >= 0 && row < rowCount && !_isEnabled(_row(row)))
        row += direction;
    return row >= 0 && row < rowCount ? row : -1;
}

QModelIndex UniformListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        const int row = _availableRow(0, 1);
        return row < 0 ? QModelIndex() : _row(row);
    }
    if (cursorAction == MoveUp || cursorAction == MovePrevious || cursorAction == MoveDown ||
        cursorAction == MoveNext) {
        const int direction = cursorAction == MoveUp || cursorAction == MovePrevious ? -1 : 1;
        const int row = _availableRow(current.row() + direction, direction);
        return row < 0 ? current : _row(row);
    }

    const QRect initialRect = _rectForIndex(current);
    if (initialRect.isEmpty())
        return _row(0);
    switch (cursorAction) {
    case MoveLeft:
    case MoveRight:
        return _moveAcross(current, initialRect, cursorAction == MoveRight);
    case MovePageUp:
        return _movePageUp(current, initialRect, modifiers);
    case MovePageDown:
        return _movePageDown(current, initialRect, modifiers);
    case MoveHome:
        return _row(0);
    case MoveEnd:
        return _row(laidOutRows - 1);
    default:
        return current;
    }
}

// One item's width sideways at a time, up to the edge of the contents, until
// some other enabled row meets the moved rectangle.
QModelIndex UniformListView::_moveAcross(const QModelIndex& current, const QRect& initialRect, bool right) const
{
    QRect rect = initialRect;
    const int contentsWidth = contentsSize().width();
    QList<QModelIndex> candidates;
    while (candidates.isEmpty()) {
        if (right) {
            rect.translate(rect.width(), 0);
            if (rect.left() >= contentsWidth)
                return current;
            if (rect.right() > contentsWidth)
                rect.setRight(contentsWidth);
        } else {
            rect.translate(-rect.width(), 0);
            if (rect.right() <= 0)
                return current;
            if (rect.left() < 0)
                rect.setLeft(0);
        }
        candidates = _intersectingSet(rect);
        candidates.removeIf([&](const QModelIndex& index) { return !_isEnabled(index) || index == current; });
    }
    return _closestIndex(initialRect, candidates);
}

// A page up: the rectangle jumps up by the viewport's height less a pixel,
// then comes down a pixel at a time until the row it meets is less than a
// viewport away from the current one.
QModelIndex UniformListView::_movePageUp(const QModelIndex& current, const QRect& initialRect,
                                         Qt::KeyboardModifiers modifiers)
{
    QRect rect = initialRect;
    if (rect.height() >= viewport()->height())
        return moveCursor(MoveUp, modifiers);
    rect.moveTop(rect.top() - viewport()->height() + 1);
    if (rect.top() < rect.height()) {
        rect.setTop(0);
        rect.setBottom(1);
    }
    QList<QModelIndex> candidates;
    QModelIndex found = current;
    while (candidates.isEmpty() ||
           _rectForIndex(found).top() <= _rectForIndex(current).bottom() - viewport()->rect().height() ||
           rect.top() <= 0) {
        rect.translate(0, 1);
        if (rect.bottom() <= 0)
            return current;
        candidates = _intersectingSet(rect);
        found = _closestIndex(initialRect, candidates);
    }
    return found;
}

// A page down, the same way from below.
QModelIndex UniformListView::_movePageDown(const QModelIndex& current, const QRect& initialRect,
                                           Qt::KeyboardModifiers modifiers)
{
    QRect rect = initialRect;
    if (rect.height() >= viewport()->height())
        return moveCursor(MoveDown, modifiers);
    const int contentsHeight = contentsSize().height();
    rect.moveTop(rect.top() + viewport()->height() - 1);
    if (rect.bottom() > contentsHeight - rect.height()) {
        rect.setTop(contentsHeight - 1);
        rect.setBottom(contentsHeight);
    }
    QList<QModelIndex> candidates;
    QModelIndex found = current;
    while (candidates.isEmpty() ||
           _rectForIndex(found).bottom() >= viewport()->rect().height() + _rectForIndex(current).top() ||
           rect.bottom() > contentsHeight) {
        rect.translate(0, -1);
        if (rect.top() >= contentsHeight)
            return current;
        candidates = _intersectingSet(rect);
        found = _closestIndex(initialRect, candidates);
    }
    return found;
}

// Moves what is shown; QListView, with nothing of its own laid out, only
// stops the auto-scroll a press may have started.
void UniformListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    const int shift = isRightToLeft() ? -dx : dx;
    scrollDirtyRegion(shift, dy);
    viewport()->scroll(shift, dy);
}

void UniformListView::paintEvent(QPaintEvent* event)
{
    if (!itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QStylePainter painter(viewport());

    const auto [first, last] =
        _intersectingRows(event->rect().translated(horizontalOffset(), verticalOffset()), false);
    const QModelIndex current = currentIndex();
    const QModelIndex hovered = hover;
    const QItemSelectionModel* selections = selectionModel();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const bool alternate = alternatingRowColors();
    const QStyle::State state = option.state;
    const State viewState = this->state();
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    bool alternateBase = false;
    int previousRow = -2;
    const int maxSize = std::max(viewport()->size().width(), contentsSize().width());

    for (int row = first; row <= last; ++row) {
        const QModelIndex index = _row(row);
        if (!index.isValid())
            continue;
        option.rect = visualRect(index);
        option.rect.setWidth(std::min(maxSize, option.rect.width()));
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            QPalette::ColorGroup group = QPalette::Normal;
            if (!_isEnabled(index)) {
                option.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            }
            option.palette.setCurrentColorGroup(group);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (viewState == EditingState)
                option.state |= QStyle::State_Editing;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == hovered);
        if (alternate) {
            if (row != previousRow + 1)
                alternateBase = (row & 1) != 0;
            option.features.setFlag(QStyleOptionViewItem::Alternate, alternateBase);
            // The row's own background, without the selection: the delegate paints that.
            const QStyle::State oldState = option.state;
            option.state &= ~QStyle::State_Selected;
            painter.drawPrimitive(QStyle::PE_PanelItemViewRow, option);
            option.state = oldState;
            alternateBase = !alternateBase;
            previousRow = row;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// The row under the mouse follows the same events as QAbstractItemView's own,
// which this view cannot read: hover events, moves of the mouse over rows that
// cannot be edited, and scrolling under a still mouse.
bool UniformListView::viewportEvent(QEvent* event)
{
    const bool handled = QListView::viewportEvent(event);
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        hover = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        hover = QModelIndex();
        break;
    default:
        break;
    }
    return handled;
}

void UniformListView::mouseMoveEvent(QMouseEvent* event)
{
    const bool followed =
        isVisible() && state() != ExpandingState && state() != CollapsingState && state() != DraggingState;
    QListView::mouseMoveEvent(event);
    if (followed)
        hover = indexAt(event->position().toPoint());
}

void UniformListView::_hoverAtCursor()
{
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(at))
        hover = indexAt(at);
}

void UniformListView::verticalScrollbarValueChanged(int value)
{
    QListView::verticalScrollbarValueChanged(value);
    _hoverAtCursor();
}

void UniformListView::horizontalScrollbarValueChanged(int value)
{
    QListView::horizontalScrollbarValueChanged(value);
    _hoverAtCursor();
}

// A row's place among the shown rows, for assistive tools: its number once
// laid out, -1 before.
int UniformListView::_visualIndex(const QModelIndex& index) const
{
    const_cast<UniformListView*>(this)->executeDelayedItemsLayout();
    return index.isValid() && index.row() < laidOutRows ? index.row() : -1;
}

void UniformListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(_visualIndex(current));
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void UniformListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(_visualIndex(added));
            QAccessible::updateAccessibility(&event);
        }
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(_visualIndex(removed));
            QAccessible::updateAccessibility(&event);
        }
    }
#endif
    QAbstractItemView::selectionChanged(selected, deselected);
}
