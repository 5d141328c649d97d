#ifndef BYTEVIEW_H
#define BYTEVIEW_H

#include "fileregions.h"
#include "rowview.h"

#include <QAbstractListModel>
#include <QColor>
#include <QTimer>

#include <cstdint>

class BytePlaces;

// The colour of a kind of bytes, as the view, the strip and the legend show it.
QColor regionColour(RegionKind kind);

// The file as rows of 16 bytes: nothing is kept per row, each is made from
// its number when shown.
class ByteRowsModel : public QAbstractListModel
{
public:
    explicit ByteRowsModel(const BytePlaces* places, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row's text as the companion tool prints it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const BytePlaces* places;
};

// The byte view: offset, 16 bytes in hex and their characters per row, the
// background of each byte in the colour of its region. One byte is the
// cursor; a range of bytes from an anchor is selected by a click with Shift,
// a drag (scrolling on its own past either edge) or Shift with a cursor key.
// The keys move the cursor (arrows, PageUp and PageDown, Home and End within
// the row, with Ctrl to the file's ends).
class ByteView : public RowView
{
    Q_OBJECT
public:
    explicit ByteView(const BytePlaces* places, QWidget* parent = nullptr);
    ~ByteView() override;

    uint64_t fileSize() const;
    uint64_t cursor() const { return cursorByte; }
    // The selected bytes, first and count; the cursor's byte alone when no
    // range is selected.
    uint64_t selectionStart() const;
    uint64_t selectionSize() const;
    // Selects count bytes from offset (at least one, cut to the file), makes
    // the first the cursor and brings them into sight, near the top when far away.
    void selectBytes(uint64_t offset, uint64_t count);
    // Where a point of the viewport is: a byte of the hex or characters columns, else -1.
    qint64 byteAt(const QPoint& point) const;

    // The columns, in characters: where each byte's hex digits start.
    int offsetColumns() const { return digits; }
    int hexColumn(int byte) const;
    int characterColumn(int byte) const;
    int rowColumns() const;

signals:
    void cursorMoved(quint64 offset);
    // A double-click on a byte.
    void byteActivated(quint64 offset);
    // The rows in view changed.
    void viewMoved();
    // Ctrl+F while the view has the focus.
    void findRequested();

protected:
    bool event(QEvent* event) override;
    // A byte's tooltip says what it belongs to.
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private slots:
    void _dragStep();

private:
    friend class ByteRowDelegate;
    void _moveCursor(qint64 to, bool extend);
    bool _selected(uint64_t offset) const;
    void _bringIntoSight(uint64_t offset, bool farToTop);
    uint64_t _byteAtDrag(const QPoint& point) const;

    const BytePlaces* places;
    ByteRowsModel rows;
    int digits = 8;
    uint64_t cursorByte = 0;
    uint64_t anchorByte = 0;
    bool rangeSelected = false;
    bool dragging = false;
    QPoint dragPoint;
    QTimer dragTimer;
};

// The whole file drawn to scale, top to bottom, in the regions' colours, the
// bytes in view framed and the cursor's place marked; a click or a drag goes there.
class FileStrip : public QWidget
{
    Q_OBJECT
public:
    FileStrip(const BytePlaces* places, ByteView* view, QWidget* parent = nullptr);
    QSize sizeHint() const override;

signals:
    void offsetChosen(quint64 offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    uint64_t _offsetAt(int y) const;
    int _yOf(uint64_t offset) const;

    const BytePlaces* places;
    ByteView* view;
};

#endif // BYTEVIEW_H
