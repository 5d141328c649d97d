#ifndef UNIFORMLISTVIEW_H
#define UNIFORMLISTVIEW_H

#include <QListView>
#include <QPersistentModelIndex>

#include <utility>

// A list view whose rows all have the size of its last row, scrolled by pixel.
// It places, paints, hit-tests, selects and moves through its rows as
// QListView does in its list mode with uniform item sizes, but works a row's
// place out from its number: QListView first lays every row out one by one,
// which costs a third of a second on a list of seven million rows.
//
// It sets the two properties its arithmetic rests on (uniform item sizes,
// scrolling by pixel); the others keep QListView's defaults: list mode, flow
// from top to bottom without wrapping, no spacing, grid or item alignment,
// static items, no hidden rows.
class UniformListView : public QListView
{
    Q_OBJECT
public:
    explicit UniformListView(QWidget* parent = nullptr);
    ~UniformListView() override;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void reset() override;
    void setRootIndex(const QModelIndex& index) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

protected slots:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void verticalScrollbarValueChanged(int value) override;
    void horizontalScrollbarValueChanged(int value) override;

private:
    QSize _lastRowSize() const;
    QRect _layoutBounds() const;
    int _rowCount() const;
    QModelIndex _row(int row) const;
    bool _isEnabled(const QModelIndex& index) const;

    // Rectangles in contents coordinates: a row's item, and the same after the
    // mirroring of a right-to-left layout.
    QRect _itemRect(int row) const;
    QRect _flipX(const QRect& rect) const;
    QRect _viewItemRect(int row) const;
    bool _hasRect(const QModelIndex& index) const;
    QRect _rectForIndex(const QModelIndex& index) const;

    // The laid-out rows that an area in contents coordinates meets.
    std::pair<int, int> _intersectingRows(const QRect& area, bool doLayout = true) const;
    QList<QModelIndex> _intersectingSet(const QRect& area) const;
    QModelIndex _lastIntersecting(const QRect& area) const;
    QItemSelection _selection(const QRect& area) const;

    QModelIndex _closestIndex(const QRect& target, const QList<QModelIndex>& candidates) const;
    int _availableRow(int row, int direction) const;
    QModelIndex _moveAcross(const QModelIndex& current, const QRect& initialRect, bool right) const;
    QModelIndex _movePageUp(const QModelIndex& current, const QRect& initialRect, Qt::KeyboardModifiers modifiers);
    QModelIndex _movePageDown(const QModelIndex& current, const QRect& initialRect,
                              Qt::KeyboardModifiers modifiers);

    void _hoverAtCursor();
    int _visualIndex(const QModelIndex& index) const;

    // Of every row, as the delegate sizes the last one.
    QSize rowSize;
    // The rows of the last layout; none until the first.
    int laidOutRows = 0;
    // The row under the mouse, moved where QAbstractItemView moves its own.
    QPersistentModelIndex hover;
};

#endif // UNIFORMLISTVIEW_H
