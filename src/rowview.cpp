#include "rowview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// A pixel position worked out in 64 bits, brought into the range a QRect can
// hold; a row that far away is off the viewport either way.
int boundedPixels(qint64 pixels)
{
    // A quarter of the int range leaves room to add a row's width or height to the position
    // without overflow.
    const qint64 limit = INT_MAX / 4;
    return int(std::clamp(pixels, -limit, limit));
}

// How often the drag scrolls past an edge, and how far per step: a row for
// each row's height the cursor lies beyond the edge.
const int autoScrollIntervalMs = 40;

// What an assistive tool reads of a row: its text, its place on the screen,
// whether it is selected or current. Made for the rows shown, while asked about.
class AccessibleRow : public QAccessibleInterface
{
public:
    AccessibleRow(RowView* rows, QAccessibleInterface* list, int rowNumber) : view(rows), owner(list), row(rowNumber)
    {
    }
    bool isValid() const override { return view && view->model() && row < view->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return owner; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return QString();
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        const QString spoken = index.data(Qt::AccessibleTextRole).toString();
        return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const RowView* shownBy = isValid() ? view.data() : nullptr;
        if (!shownBy)
            return QRect();
        const QRect shown = shownBy->visualRect(shownBy->model()->index(row, 0, shownBy->rootIndex()));
        return QRect(shownBy->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        state.selectable = true;
        state.focusable = true;
        state.selected = view->selectionModel() && view->selectionModel()->isSelected(index);
        state.focused = view->currentIndex() == index && view->hasFocus();
        return state;
    }

private:
    // Turns null when the view is destroyed, so isValid() can answer for an interface that is
    // still held somewhere.
    QPointer<RowView> view;
    // Not owned: the list's interface, which deletes its rows in _forget() when it goes.
    QAccessibleInterface* owner;
    const int row;
};

// The list as an assistive tool sees it: its children are the rows shown, so
// that a list of millions of rows costs a page of interfaces, made once each
// and kept by the accessibility registry until the rows change.
class AccessibleRowView : public QAccessibleWidget
{
public:
    explicit AccessibleRowView(RowView* rows) : QAccessibleWidget(rows, QAccessible::List), view(rows) {}
    // The rows hold a plain pointer to this object as their parent, so they must go with it.
    ~AccessibleRowView() override { _forget(); }

    int childCount() const override
    {
        if (!view->model())
            return 0;
        const qint64 rest = qint64(view->model()->rowCount(view->rootIndex())) - view->topRow();
        return int(std::clamp<qint64>(rest, 0, view->pageRows() + 1));
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const int row = view->topRow() + index;
        if (!made.contains(row)) {
            if (made.size() > 4096)
                _forget();
            made.insert(row, QAccessible::registerAccessibleInterface(
                                 new AccessibleRow(view, const_cast<AccessibleRowView*>(this), row)));
        }
        return QAccessible::accessibleInterface(made.value(row));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto entry = made.cbegin(); entry != made.cend(); ++entry) {
            if (QAccessible::accessibleInterface(entry.value()) == child)
                return entry.key() - view->topRow();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row() - view->topRow()) : nullptr;
    }

private:
    void _forget() const
    {
        // Deleting through the registry destroys the interface along with its id, so the map has
        // to be emptied too, or child() would look up ids that no longer exist.
        for (QAccessible::Id id : std::as_const(made))
            QAccessible::deleteAccessibleInterface(id);
        made.clear();
    }

    RowView* view;
    // Row number to registry id; mutable because const queries such as child() fill it.
    mutable QHash<int, QAccessible::Id> made;
};

QAccessibleInterface* accessibleRowView(const QString& className, QObject* object)
{
    if (className == QLatin1String("RowView") && object->isWidgetType())
        return new AccessibleRowView(static_cast<RowView*>(object));
    // Null tells Qt that this factory does not serve the class.
    return nullptr;
}

} // namespace

RowView::RowView(QWidget* parent) : QAbstractItemView(parent)
{
    // The initialiser of a local static runs once, so the factory is installed with the first view
    // and not again with each further one.
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleRowView);
        return true;
    }();
    Q_UNUSED(accessible);
    setSelectionMode(ExtendedSelection);
    // The view scrolls on its own past an edge while a drag selects.
    setAutoScroll(false);
    autoScrollTimer.setInterval(autoScrollIntervalMs);
    connect(&autoScrollTimer, SIGNAL(timeout()), this, SLOT(_autoScroll()));
}

RowView::~RowView() = default;

void RowView::setSampleRows(std::function<QList<int>()> samples)
{
    sampleRows = std::move(samples);
    _measureRows();
}

int RowView::rowHeight() const
{
    return rowHeightPx;
}

int RowView::topRow() const
{
    return verticalScrollBar()->value();
}

void RowView::setTopRow(int row)
{
    // Callers may pass a row out of range, as scrollTo does when it centres a row near the start;
    // the clamp absorbs it.
    verticalScrollBar()->setValue(std::clamp(row, 0, _lastTopRow()));
}

int RowView::pageRows() const
{
    // Only whole rows count: 410 pixels with rows of 20 make a page of 20. The minimum of 1 keeps
    // a viewport lower than one row usable.
    return std::max(1, viewport()->height() / rowHeightPx);
}

void RowView::setGutter(QWidget* gutter)
{
    gutterWidget = gutter;
    gutter->setParent(this);
    // setParent() hides a widget, so it has to be shown again afterwards.
    gutter->show();
    _placeGutter();
}

// The rows' area moves right by the gutter's width; the gutter takes its place.
void RowView::_placeGutter()
{
    if (!gutterWidget)
        return;
    const int width = gutterWidget->sizeHint().width();
    // Setting the margins resizes the viewport, which leads through updateGeometries back to here;
    // setting them only on a change ends that loop.
    if (viewportMargins().left() != width)
        setViewportMargins(width, 0, 0, 0);
    // Read after the margins are set, so that the gutter ends where the moved rows' area begins.
    const QRect rows = viewport()->geometry();
    gutterWidget->setGeometry(rows.left() - width, rows.top(), width, rows.height());
}

int RowView::_rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int RowView::_lastTopRow() const
{
    // A list shorter than a page stays at row 0; 1000 rows with 20 to a page stop at 980, so the
    // last page is full.
    return std::max(0, _rowCount() - pageRows());
}

// With rows of 20 pixels and top row 100, y 45 is row 102 and y -1 is row 99. Plain division would
// round -1 / 20 to 0 and give row 100. The result may lie outside the model, so callers check or
// clamp it.
qint64 RowView::_rowAtY(int y) const
{
    // Rounded down for heights above the viewport too.
    const qint64 offset = y >= 0 ? y / rowHeightPx : -((qint64(-y) + rowHeightPx - 1) / rowHeightPx);
    return qint64(topRow()) + offset;
}

QRect RowView::visualRect(const QModelIndex& index) const
{
    // An index of another model, parent or column has no place here and gets an empty rectangle.
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || index.column() != 0)
        return QRect();
    // Multiplied in 64 bits: row 200,000,000 at 20 pixels a row lies 4,000,000,000 pixels down,
    // more than an int holds.
    const int y = boundedPixels((qint64(index.row()) - topRow()) * rowHeightPx);
    // Starts left of the viewport by the horizontal scroll and reaches at least its right edge, so
    // that even a short row is painted across the full width.
    return QRect(-horizontalOffset(), y, std::max(rowWidthPx, viewport()->width() + horizontalOffset()),
                 rowHeightPx);
}

QModelIndex RowView::indexAt(const QPoint& point) const
{
    // The x coordinate plays no part: a point beside a row's text still hits the row.
    if (!model() || point.y() < 0)
        return QModelIndex();
    const qint64 row = _rowAtY(point.y());
    if (row >= _rowCount())
        return QModelIndex();
    return model()->index(int(row), 0, rootIndex());
}

void RowView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    const int row = index.row();
    const int page = pageRows();
    const int top = topRow();
    switch (hint) {
    case PositionAtTop:
        setTopRow(row);
        break;
    case PositionAtBottom:
        // Puts the row on the last whole line: row 50 with 20 rows to a page gives top row 31.
        setTopRow(row - page + 1);
        break;
    case PositionAtCenter:
        setTopRow(row - page / 2);
        break;
    // Scrolls by the least that shows the row whole, or not at all. With top row 10 and 20 rows to
    // a page, row 29 changes nothing and row 30 makes the top row 11.
    case EnsureVisible:
        if (row < top)
            setTopRow(row);
        else if (qint64(row) >= qint64(top) + page)
            setTopRow(row - page + 1);
        break;
    }
}

void RowView::keyboardSearch(const QString&) {}

int RowView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int RowView::verticalOffset() const
{
    // In pixels, unlike the scroll bar's value, which counts rows.
    return boundedPixels(qint64(topRow()) * rowHeightPx);
}

bool RowView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

// Up and Down step a row, PageUp and PageDown a page less one row (one row of
// the page stays in sight), Home and End go to the ends; nothing else moves.
QModelIndex RowView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = _rowCount();
    if (count == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    // Without a current row the count starts from -1: Down then goes to row 0, and Up is clamped
    // to it.
    const qint64 row = current.isValid() ? current.row() : -1;
    const qint64 page = std::max(1, pageRows() - 1);
    qint64 next = row;
    switch (cursorAction) {
    case MoveUp:
        next = row - 1;
        break;
    case MoveDown:
        next = row + 1;
        break;
    case MovePageUp:
        next = row - page;
        break;
    case MovePageDown:
        // Without a current row the page is counted from row 0, since -1 + page would fall one row
        // short.
        next = row < 0 ? page : row + page;
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = count - 1;
        break;
    default:
        return QModelIndex();
    }
    return model()->index(int(std::clamp<qint64>(next, 0, count - 1)), 0, rootIndex());
}

void RowView::_selectRange(int first, int last, QItemSelectionModel::SelectionFlags flags)
{
    // A row of -1 means there is none, as when no anchor is set.
    if (!selectionModel() || first < 0 || last < 0)
        return;
    // The ends may come in either order, since a drag or a Shift move can go up from the anchor.
    const QItemSelection range(model()->index(std::min(first, last), 0, rootIndex()),
                               model()->index(std::max(first, last), 0, rootIndex()));
    selectionModel()->select(range, flags);
}

void RowView::_moveTo(int row, bool extend, bool keepSelection)
{
    const QModelIndex index = model()->index(row, 0, rootIndex());
    if (!index.isValid())
        return;
    const SelectionMode mode = selectionMode();
    const bool ranges = mode == ExtendedSelection || mode == MultiSelection || mode == ContiguousSelection;
    // Ctrl with a cursor key moves the current row and leaves the selection alone; a view in
    // NoSelection mode moves the same way.
    if (mode == NoSelection || keepSelection) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if (extend && ranges && anchorRow >= 0) {
        // setCurrentIndex calls currentChanged before it returns, and that would make this row the
        // anchor. The flag prevents it, and must be cleared at once so that later moves from
        // outside set the anchor again.
        movingFromAnchor = true;
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        movingFromAnchor = false;
        // The range is built anew from the anchor each time, so it can shrink: from anchor 10, a
        // move to row 14 selects 10 to 14, and a move back to 12 leaves 10 to 12.
        _selectRange(anchorRow, row, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    scrollTo(index, EnsureVisible);
}

// A move that comes from outside (the window's go-to, a click) makes the new
// current row the anchor; the view's own Shift moves keep theirs.
void RowView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (!movingFromAnchor)
        anchorRow = current.isValid() ? current.row() : -1;
    QAbstractItemView::currentChanged(current, previous);
}

void RowView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    CursorAction action;
    switch (event->key()) {
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = MovePageDown;
        break;
    case Qt::Key_Home:
        action = MoveHome;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        break;
    default:
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    const QModelIndex next = moveCursor(action, event->modifiers());
    if (!next.isValid()) {
        // An empty list has no row to go to; an ignored key passes on to the parent widget.
        event->ignore();
        return;
    }
    // A page keeps the current row where it is on the screen.
    if (action == MovePageUp || action == MovePageDown) {
        // The top row moves by as many rows as the current one. With 20 rows to a page, PageDown
        // at row 5 and top row 0 goes to row 24 and top row 19, still the sixth line. This has to
        // precede _moveTo, which changes the current row that the shift is measured from.
        const int shift = next.row() - (currentIndex().isValid() ? currentIndex().row() : 0);
        setTopRow(topRow() + shift);
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Shift wins over Ctrl: with both held, the range from the anchor is extended.
    _moveTo(next.row(), shift, control && !shift);
    event->accept();
}

void RowView::selectAll()
{
    const int count = _rowCount();
    if (count == 0 || !selectionModel())
        return;
    const SelectionMode mode = selectionMode();
    if (mode != ExtendedSelection && mode != MultiSelection)
        return;
    _selectRange(0, count - 1, QItemSelectionModel::ClearAndSelect);
}

// One range, from the row at the rectangle's top to the row at its bottom.
void RowView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const int count = _rowCount();
    if (count == 0 || !selectionModel())
        return;
    // A rectangle drawn upwards has a negative height; normalizing puts its top above its bottom.
    const QRect area = rect.normalized();
    // Heights beyond the rows count as the nearest end of the list.
    const qint64 first = std::clamp<qint64>(_rowAtY(area.top()), 0, count - 1);
    const qint64 last = std::clamp<qint64>(_rowAtY(area.bottom()), 0, count - 1);
    _selectRange(int(first), int(last), command);
}

QRegion RowView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const qint64 top = topRow();
    // One row more than the whole ones, for the row partly shown at the bottom edge.
    const qint64 bottom = top + pageRows();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || !range.isValid())
            continue;
        // Clipped to the rows in sight, so that a range of millions of rows gives one small
        // rectangle and its pixel sizes fit an int.
        const qint64 first = std::max<qint64>(range.top(), top);
        const qint64 last = std::min<qint64>(range.bottom(), bottom);
        if (first > last)
            continue;
        region += QRect(0, int((first - top) * rowHeightPx), viewport()->width(),
                        int((last - first + 1) * rowHeightPx));
    }
    return region;
}

void RowView::updateGeometries()
{
    const int page = pageRows();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(page);
    // Setting the range also pulls the value into it, so the top row cannot stay beyond a list
    // that became shorter. This bar counts rows, the horizontal one pixels.
    vertical->setRange(0, _lastTopRow());
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, rowWidthPx - viewport()->width()));
    _placeGutter();
    QAbstractItemView::updateGeometries();
}

// The widest and tallest size the delegate asks for over the sample rows.
void RowView::_measureRows()
{
    // Starts at 1 because the row height is a divisor in pageRows, _rowAtY and _autoScroll.
    int height = 1;
    int width = 0;
    const int count = _rowCount();
    if (count > 0 && itemDelegate()) {
        QList<int> rows = sampleRows ? sampleRows() : QList<int>{0};
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        for (int row : rows) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            if (!index.isValid())
                continue;
            const QSize hint = itemDelegate()->sizeHint(option, index);
            height = std::max(height, hint.height());
            width = std::max(width, hint.width());
        }
    } else {
        // With no row to measure, a line of the view's font gives a usable height.
        height = std::max(1, fontMetrics().height());
    }
    // Stored before updateGeometries, which derives the page size and both scroll ranges from
    // them.
    rowHeightPx = height;
    rowWidthPx = width;
    updateGeometries();
    viewport()->update();
}

void RowView::setModel(QAbstractItemModel* newModel)
{
    // The base class has to take the new model first, since the sizes are read from it.
    QAbstractItemView::setModel(newModel);
    _measureRows();
}

void RowView::reset()
{
    // After a reset a row number may stand for another row, so the anchor, a running drag and its
    // saved selection no longer mean anything.
    anchorRow = -1;
    dragging = false;
    autoScrollTimer.stop();
    selectionBeforeDrag.clear();
    QAbstractItemView::reset();
    verticalScrollBar()->setValue(0);
    _measureRows();
}

void RowView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    _measureRows();
}

void RowView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still in the model here. The zero timer measures from the event loop, once they
    // are gone and the count is the new one.
    QTimer::singleShot(0, this, SLOT(_measureRows()));
}

void RowView::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _measureRows();
}

// A gutter whose size hint changed (its font did) asks for its place again.
bool RowView::event(QEvent* event)
{
    // A child that no layout manages posts this event to its parent when it calls
    // updateGeometry().
    if (event->type() == QEvent::LayoutRequest)
        _placeGutter();
    return QAbstractItemView::event(event);
}

// A move to a screen of another density may change the fonts' sizes in pixels.
void RowView::showEvent(QShowEvent* event)
{
    QAbstractItemView::showEvent(event);
    // The native window may not exist before the view is shown, so the connection waits until now.
    // The flag keeps later shows from connecting again, which would measure several times for one
    // change.
    if (!screenConnected && window()->windowHandle()) {
        connect(window()->windowHandle(), SIGNAL(screenChanged(QScreen*)), this, SLOT(_measureRows()));
        screenConnected = true;
    }
    _measureRows();
}

void RowView::scrollContentsBy(int dx, int dy)
{
    // dx is in pixels but dy in rows, because the vertical bar counts rows: 3 rows of 20 pixels
    // shift the picture by 60. A jump of a viewport's height or more leaves nothing to reuse, so
    // everything is painted again.
    const qint64 pixels = qint64(dy) * rowHeightPx;
    if (std::abs(pixels) < viewport()->height())
        viewport()->scroll(dx, int(pixels));
    else
        viewport()->update();
}

void RowView::paintEvent(QPaintEvent* event)
{
    const int count = _rowCount();
    if (count == 0 || !itemDelegate())
        return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    // Visits only the rows that touch the area to repaint, so the cost does not grow with the
    // list.
    const qint64 first = std::max<qint64>(_rowAtY(area.top()), 0);
    const qint64 last = std::min<qint64>(_rowAtY(area.bottom()), count - 1);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const bool active = isActiveWindow();
    const QModelIndex current = currentIndex();
    const QItemSelectionModel* selection = selectionModel();
    int widest = 0;
    for (qint64 row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(int(row), 0, rootIndex());
        // A fresh copy per row keeps the selected or focused state of one row from carrying over
        // to the next.
        QStyleOptionViewItem rowOption = option;
        rowOption.rect = visualRect(index);
        rowOption.state |= QStyle::State_Enabled;
        rowOption.state.setFlag(QStyle::State_Active, active);
        rowOption.state.setFlag(QStyle::State_Selected, selection && selection->isSelected(index));
        rowOption.state.setFlag(QStyle::State_HasFocus, hasFocus() && index == current);
        itemDelegate()->paint(&painter, rowOption, index);
        widest = std::max(widest, itemDelegate()->sizeHint(option, index).width());
    }
    // A row wider than any seen so far widens what the horizontal scroll bar reaches.
    if (widest > rowWidthPx) {
        rowWidthPx = widest;
        // Queued because new scroll ranges can move or repaint the viewport, which must not happen
        // while it is being painted.
        QMetaObject::invokeMethod(this, [this] { updateGeometries(); }, Qt::QueuedConnection);
    }
}

void RowView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        QAbstractItemView::mousePressEvent(event);
        return;
    }
    event->accept();
    // A press below the last row changes neither the selection nor the current row.
    if (!index.isValid())
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->button() == Qt::RightButton) {
        // The context menu acts on the selection: a row outside it becomes it.
        if (!selectionModel()->isSelected(index))
            _moveTo(index.row(), false, false);
        return;
    }
    // Kept for the release, which counts as a click only on this same row.
    pressedRow = index.row();
    dragging = true;
    dragKeeps = modifiers & Qt::ControlModifier;
    if ((modifiers & Qt::ShiftModifier) && anchorRow >= 0) {
        selectionBeforeDrag = dragKeeps ? selectionModel()->selection() : QItemSelection();
        // The range from the anchor replaces the selection, so a drag that goes on from here does
        // the same.
        dragKeeps = false;
        _moveTo(index.row(), true, false);
    } else if (dragKeeps) {
        // Toggled before it is saved, so that the saved selection holds the pressed row's new
        // state. If the toggle deselected the row, dragKeeps becomes false and a drag from here
        // replaces the selection instead of adding to it.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::Toggle);
        selectionBeforeDrag = selectionModel()->selection();
        dragKeeps = selectionModel()->isSelected(index);
    } else {
        selectionBeforeDrag.clear();
        _moveTo(index.row(), false, false);
    }
    emit pressed(index);
}

void RowView::_dragTo(int y)
{
    // Remembered for _autoScroll, which repeats the drag at this height while the cursor stands
    // still.
    dragY = y;
    const int count = _rowCount();
    if (count == 0 || anchorRow < 0)
        return;
    // Past the bottom edge the drag ends on the last row shown whole.
    const int lowest = std::max(0, pageRows() * rowHeightPx - 1);
    // With 20 whole rows of 20 pixels lowest is 399, so a cursor at y 500 selects up to the 20th
    // row shown.
    const int row = int(std::clamp<qint64>(_rowAtY(std::clamp(y, 0, lowest)), 0, count - 1));
    // As in _moveTo, the flag keeps the anchor where the drag began.
    movingFromAnchor = true;
    selectionModel()->setCurrentIndex(model()->index(row, 0, rootIndex()), QItemSelectionModel::NoUpdate);
    movingFromAnchor = false;
    if (dragKeeps) {
        // The saved selection is put back before the range is added, so rows the drag has left
        // return to their former state: from anchor 10 to 15 and back to 12, rows 13 to 15 are as
        // before.
        selectionModel()->select(selectionBeforeDrag, QItemSelectionModel::ClearAndSelect);
        _selectRange(anchorRow, row, QItemSelectionModel::Select);
    } else {
        _selectRange(anchorRow, row, QItemSelectionModel::ClearAndSelect);
    }
    // A cursor held still past an edge sends no move events, so the timer keeps the scrolling
    // going.
    const bool outside = y < 0 || y >= viewport()->height();
    if (outside && !autoScrollTimer.isActive())
        autoScrollTimer.start();
    else if (!outside)
        autoScrollTimer.stop();
}

void RowView::_autoScroll()
{
    if (!dragging) {
        autoScrollTimer.stop();
        return;
    }
    // Pixels past the edge: negative above, from 1 upwards below. At 20 pixels a row, 45 below
    // gives a step of 45 / 20 + 1 = 3 rows, and 1 above gives -1, so each step moves at least one
    // row.
    const int beyond = dragY < 0 ? dragY : dragY - viewport()->height() + 1;
    const int step = beyond / rowHeightPx + (beyond < 0 ? -1 : 1);
    setTopRow(int(std::clamp<qint64>(qint64(topRow()) + step, 0, INT_MAX)));
    // Run after the scroll, so that the range reaches the row now at the edge.
    _dragTo(dragY);
}

void RowView::mouseMoveEvent(QMouseEvent* event)
{
    // Where only one row or none can be selected there is no range to drag, and the base class
    // gets the event.
    if (dragging && (event->buttons() & Qt::LeftButton) && selectionMode() != NoSelection &&
        selectionMode() != SingleSelection) {
        _dragTo(event->position().toPoint().y());
        event->accept();
        return;
    }
    QAbstractItemView::mouseMoveEvent(event);
}

void RowView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractItemView::mouseReleaseEvent(event);
        return;
    }
    autoScrollTimer.stop();
    // Set only by a left press on a row, so a release without such a press emits no click.
    const bool wasDragging = dragging;
    dragging = false;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (wasDragging && index.isValid() && index.row() == pressedRow)
        emit clicked(index);
    pressedRow = -1;
    event->accept();
}

void RowView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this event in place of the second press, so the press is handled here too; the
    // release that follows can then count as a click.
    mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        emit doubleClicked(index);
        emit activated(index);
    }
}
