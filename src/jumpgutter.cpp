#include "jumpgutter.h"

#include "disassemblylistmodel.h"
#include "jumpsinview.h"
#include "rowformat.h"
#include "rowview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace {

// A lane for each character of the gutter but the outermost.
const int laneCount = RowColumns::jumpGutter - 1;

// The colour between two, a share of the way from the first to the second.
QColor mixed(const QColor& from, const QColor& to, float share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

// A filled triangle with its tip at tip, pointing along (dx, dy), one of the axes.
void drawHead(QPainter* painter, QPointF tip, int dx, int dy, qreal size)
{
    const QPointF back(tip.x() - dx * size, tip.y() - dy * size);
    const QPointF side(dy * size / 2, dx * size / 2);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + side);
    head.lineTo(back - side);
    head.closeSubpath();
    painter->fillPath(head, painter->pen().color());
}

} // namespace

JumpGutter::JumpGutter(RowView* rows, DisassemblyListModel* listModel) : QWidget(rows), view(rows), model(listModel)
{
    setMouseTracking(true);
    connect(view->verticalScrollBar(), SIGNAL(valueChanged(int)), this, SLOT(_rowsMoved()));
    connect(model, SIGNAL(modelReset()), this, SLOT(_rowsMoved()));
    connect(model, SIGNAL(layoutChanged()), this, SLOT(_rowsMoved()));
    connect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), this, SLOT(_rowsMoved()));
    connect(model, SIGNAL(rowsRemoved(QModelIndex, int, int)), this, SLOT(_rowsMoved()));
    connect(view->selectionModel(), SIGNAL(currentChanged(QModelIndex, QModelIndex)), this, SLOT(update()));
}

QSize JumpGutter::sizeHint() const
{
    return QSize(RowColumns::jumpGutter * _laneWidth(), view->rowHeight());
}

int JumpGutter::_laneWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

// The last row with any part in view.
int JumpGutter::_lastRowShown() const
{
    const int rowHeight = std::max(1, view->rowHeight());
    const qint64 rowsInView = (qint64(view->viewport()->height()) + rowHeight - 1) / rowHeight;
    return int(std::min<qint64>(qint64(view->topRow()) + std::max<qint64>(rowsInView, 1) - 1, model->rowCount() - 1));
}

const std::vector<Arrow>& JumpGutter::arrows()
{
    const int first = view->topRow();
    const int last = _lastRowShown();
    if (stale || first != shownFirst || last != shownLast) {
        shown = last >= first ? arrowsInView(*model, first, last, laneCount) : std::vector<Arrow>();
        shownFirst = first;
        shownLast = last;
        stale = false;
    }
    return shown;
}

ArrowGeometry JumpGutter::arrowGeometry() const
{
    ArrowGeometry geometry;
    geometry.firstRow = view->topRow();
    geometry.lastRow = _lastRowShown();
    geometry.rowHeight = std::max(1, view->rowHeight());
    geometry.laneWidth = _laneWidth();
    geometry.gutterWidth = width();
    return geometry;
}

void JumpGutter::_rowsMoved()
{
    stale = true;
    update();
}

void JumpGutter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const std::vector<Arrow>& drawn = arrows();
    const ArrowGeometry where = arrowGeometry();
    const int current = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    const auto isCurrent = [current](const Arrow& arrow) {
        return current >= 0 && (arrow.source == current || arrow.target == current);
    };
    // The current row's arrows last, over the others.
    for (const Arrow& arrow : drawn) {
        if (!isCurrent(arrow))
            _drawArrow(&painter, arrow, where, false);
    }
    for (const Arrow& arrow : drawn) {
        if (isCurrent(arrow))
            _drawArrow(&painter, arrow, where, true);
    }
}

// The vertical line in the arrow's lane, a horizontal line to the rows at an
// end in view, the head at the target's end: at its row, or at the edge the
// target lies beyond.
void JumpGutter::_drawArrow(QPainter* painter, const Arrow& arrow, const ArrowGeometry& where, bool current) const
{
    const QColor colour = current ? palette().color(QPalette::Highlight) : _quietColour();
    QPen pen(colour, current ? 2 : 1);
    pen.setCapStyle(Qt::FlatCap);
    if (arrow.conditional)
        pen.setDashPattern({3, 2});
    painter->setPen(pen);
    const int bottom = height();
    qint64 sourceY = std::min<qint64>(where.endY(arrow.sourceEnd, arrow.source), bottom);
    qint64 targetY = std::min<qint64>(where.endY(arrow.targetEnd, arrow.target), bottom);
    // A jump to itself: a small loop out of the row and back into it.
    if (arrow.source == arrow.target) {
        sourceY -= where.rowHeight / 4;
        targetY += where.rowHeight / 4;
    }
    const int x = where.laneX(arrow.lane);
    const int right = where.gutterWidth - 1;
    const qreal head = std::max(4, where.laneWidth * 2 / 3);
    painter->drawLine(x, int(sourceY), x, int(targetY));
    if (arrow.sourceEnd == ArrowEnd::AtRow)
        painter->drawLine(x, int(sourceY), right, int(sourceY));
    if (arrow.targetEnd == ArrowEnd::AtRow)
        painter->drawLine(x, int(targetY), right - int(head) + 1, int(targetY));
    painter->setPen(QPen(colour, 1));
    painter->setRenderHint(QPainter::Antialiasing, true);
    switch (arrow.targetEnd) {
    case ArrowEnd::AtRow:
        drawHead(painter, QPointF(right + 1, double(targetY) + 0.5), 1, 0, head);
        break;
    case ArrowEnd::TopEdge:
        drawHead(painter, QPointF(x + 0.5, 0), 0, -1, head);
        break;
    case ArrowEnd::BottomEdge:
        drawHead(painter, QPointF(x + 0.5, double(targetY)), 0, 1, head);
        break;
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
}

// The text's colour faded towards the background, opaque: lines drawn with a
// translucent pen blend every pixel they cover, far slower to paint.
QColor JumpGutter::_quietColour() const
{
    return mixed(palette().color(QPalette::Text), palette().color(QPalette::Base), 0.4f);
}

int JumpGutter::_arrowAt(const QPoint& point)
{
    return arrowAt(arrows(), arrowGeometry(), point.x(), point.y());
}

void JumpGutter::mouseMoveEvent(QMouseEvent* event)
{
    if (_arrowAt(event->position().toPoint()) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    event->accept();
}

void JumpGutter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const int hit = _arrowAt(event->position().toPoint());
    if (hit < 0)
        return;
    const Arrow& arrow = arrows()[size_t(hit)];
    emit arrowClicked(int(arrow.source), int(arrow.target));
}

// A double click is two clicks already: it follows no further.
void JumpGutter::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void JumpGutter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}
