#ifndef JUMPGUTTER_H
#define JUMPGUTTER_H

#include "jumparrows.h"

#include <QWidget>

#include <vector>

class DisassemblyListModel;
class RowView;

// The jump arrows beside the disassembly list's rows: for the rows shown, an
// arrow from each jump to its target, or a stub to the top or bottom edge
// where the other end is out of view (see jumpsAround for which jumps count).
// Conditional jumps are dashed, unconditional ones solid; the arrows from or
// to the current row are drawn over the others in the highlight colour. A
// click on an arrow asks to follow it, and the cursor over one says so.
//
// Made for a view whose model is set; it is the view's gutter (RowView::setGutter),
// repainted when the view scrolls, its current row changes or its rows change,
// and it reads only the rows near the view when it paints.
class JumpGutter : public QWidget
{
    Q_OBJECT
public:
    JumpGutter(RowView* rows, DisassemblyListModel* listModel);

    // RowColumns::jumpGutter character widths.
    QSize sizeHint() const override;
    // The arrows of the rows shown now, and where they lie in the gutter.
    const std::vector<Arrow>& arrows();
    ArrowGeometry arrowGeometry() const;

signals:
    // A click on the arrow of the jump in sourceRow to targetRow.
    void arrowClicked(int sourceRow, int targetRow);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void _rowsMoved();

private:
    int _laneWidth() const;
    int _lastRowShown() const;
    QColor _quietColour() const;
    int _arrowAt(const QPoint& point);
    void _drawArrow(QPainter* painter, const Arrow& arrow, const ArrowGeometry& geometry, bool current) const;

    RowView* view;
    DisassemblyListModel* model;
    // The arrows of the rows shownFirst to shownLast, until the rows move.
    std::vector<Arrow> shown;
    int shownFirst = 0;
    int shownLast = -1;
    bool stale = true;
};

#endif // JUMPGUTTER_H
