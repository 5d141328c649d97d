#ifndef ROWVIEW_H
#define ROWVIEW_H

#include <QAbstractItemView>
#include <QItemSelection>
#include <QTimer>

#include <functional>

// A one-column view of rows of one height, for lists of millions of rows.
//
// Every place is worked out from the row number: the vertical scroll bar counts
// rows (its value is the top row), so its int range holds any model's row count
// and nothing is laid out or measured row by row. The row height is the largest
// height the delegate asks for over a few sample rows (one of each kind the
// model has), measured again when the font, the style or the screen changes.
//
// Selection is kept as ranges of rows: a click, Shift+click, a drag (scrolling
// on its own past either edge) or Shift with a cursor key selects one range
// from the anchor row; Ctrl+click toggles a row; select-all is one range.
class RowView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit RowView(QWidget* parent = nullptr);
    ~RowView() override;

    // The rows whose size hints give the row height; by default the first row.
    void setSampleRows(std::function<QList<int>()> samples);
    int rowHeight() const;
    // The first row shown, and the number of rows shown whole (at least one).
    int topRow() const;
    void setTopRow(int row);
    int pageRows() const;
    // A widget beside the rows, on their left: as wide as its size hint, as
    // tall as the rows' area, scrolled by nothing. The view takes it as a child.
    void setGutter(QWidget* gutter);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Typing in the list is left to the window; a search by first letters would
    // read every row.
    void keyboardSearch(const QString& search) override;
    void reset() override;
    void selectAll() override;
    void setModel(QAbstractItemModel* model) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

protected slots:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private slots:
    void _autoScroll();
    void _measureRows();

private:
    int _rowCount() const;
    // The row at a height of the viewport, before any bound is applied.
    qint64 _rowAtY(int y) const;
    int _lastTopRow() const;
    void _placeGutter();
    void _selectRange(int first, int last, QItemSelectionModel::SelectionFlags flags);
    // Makes row current: alone selected, the anchor of the next Shift move; or,
    // with extend, the end of one range from the anchor.
    void _moveTo(int row, bool extend, bool keepSelection);
    void _dragTo(int y);

    std::function<QList<int>()> sampleRows;
    int rowHeightPx = 1;
    // The widest row measured: of the samples, then of every row painted.
    int rowWidthPx = 0;
    // The row a Shift move or a drag selects from.
    int anchorRow = -1;
    bool movingFromAnchor = false;
    // A left-button drag: the selection it started from (kept by Ctrl) and the
    // last height of the cursor, which drives the scrolling past an edge.
    bool dragging = false;
    bool dragKeeps = false;
    QItemSelection selectionBeforeDrag;
    int dragY = 0;
    int pressedRow = -1;
    QTimer autoScrollTimer;
    bool screenConnected = false;
    QWidget* gutterWidget = nullptr;
};

#endif // ROWVIEW_H
