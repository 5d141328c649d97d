// The uniform list view against QListView itself: two views of one model, of
// the same size and in the same window, one a QListView with uniform item
// sizes scrolled by pixel, must place, paint, hit-test, scroll, select and
// move the current row alike, whatever is done to both.

#include "uniformlistview.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace {

// Rows of different widths, the last one among the widest, so that the row
// size the views take from it is what a row needs; every nth row disabled when
// asked for.
class RowsModel : public QStringListModel
{
public:
    // Needs at least one row, because the last text is replaced after the loop. `disabledEvery` of
    // 0 leaves every row enabled.
    RowsModel(int rows, int disabledEvery) : disabled(disabledEvery)
    {
        QStringList texts;
        // The tail of x's cycles from 0 to 22 letters, so row 22 has 22 of them and row 23 starts
        // again with none.
        for (int row = 0; row < rows; ++row)
            texts.append(QStringLiteral("row %1 ").arg(row) + QString(row % 23, QLatin1Char('x')));
        texts.last() = QStringLiteral("the last row, as wide as any ") + QString(22, QLatin1Char('x'));
        setStringList(texts);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Without the editable flag no key or click can open an editor over a row, which would
        // change the picture and take the keys that follow.
        Qt::ItemFlags flags = QStringListModel::flags(index) & ~Qt::ItemIsEditable;
        // The test for 0 comes first because it also guards the modulo. With 5, rows 3, 8, 13 and
        // so on are disabled; a value of 3 or less would match no row, as the remainder could not
        // reach 3.
        if (disabled > 0 && index.row() % disabled == 3)
            flags &= ~Qt::ItemIsEnabled;
        return flags;
    }

private:
    const int disabled;
};

// Paints the row under the mouse, which the built-in styles here leave as it is.
class HoverStyle : public QProxyStyle
{
public:
    // The proxy takes ownership of the style it is given. Naming the base style keeps the pictures
    // from depending on the platform's default.
    HoverStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The base style goes first, since it would otherwise paint its panel over the mark. Only
        // the upper half is then filled: a row 20 high gets its top 10 pixel lines, so the
        // selection stays visible below.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Over the selection too.
        if (element == PE_PanelItemViewItem && (option->state & State_MouseOver))
            painter->fillRect(option->rect.adjusted(0, 0, 0, -option->rect.height() / 2), Qt::darkCyan);
    }
};

// One combination to run the views in. `fetchSetup` fills it by position, so the order of the
// fields matters. `width` is that of the whole view, frame included.
struct Setup
{
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool alternating = false;
    int disabledEvery = 0;
    int width = 320;
};

// The two views side by side.
struct Views
{
    explicit Views(const Setup& setup, int rows = 2000) : model(rows, setup.disabledEvery)
    {
        // Set on the window, from which both views inherit it.
        window.setLayoutDirection(setup.direction);
        auto* layout = new QHBoxLayout(&window);
        // Created without a parent; adding them to the layout hands them to `window`, which
        // deletes them.
        stock = new QListView;
        fast = new UniformListView;
        // These two settings are made on the stock view alone; the other one has to behave this
        // way without being told.
        stock->setUniformItemSizes(true);
        stock->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (QListView* view : both()) {
            // The model is shared, but each view gets a selection model of its own, so every
            // selection has to be made once per view.
            view->setModel(&model);
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            view->setAlternatingRowColors(setup.alternating);
            // A fixed size keeps the layout from giving the two views different shares of the
            // window.
            view->setFixedSize(setup.width, 240);
            view->setStyle(&style);
            view->viewport()->setAttribute(Qt::WA_Hover);
            // Taking the focus would make a row current in one view only.
            view->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(view);
        }
        // The focus is elsewhere, so that a key takes it to neither view.
        auto* elsewhere = new QLineEdit;
        layout->addWidget(elsewhere);
        window.show();
        // The pictures and the focus need a window that is really on screen, so this wait comes
        // before the focus is moved.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        elsewhere->setFocus();
        // The position is worked out at each call, from where the window is then. Capturing `this`
        // ties the function to this object's lifetime.
        parkCursor = [this] { QCursor::setPos(window.mapToGlobal(QPoint(-2000, -2000))); };
        parkCursor();
    }

    // The stock view comes first, so every helper that loops over the pair acts on it before the
    // other.
    QList<QListView*> both() const { return {stock, fast}; }

    // Away from both views, so that scrolling brings no row under it.
    std::function<void()> parkCursor;

    // Members are destroyed from last to first: the window goes before the style and the model,
    // and the views in it still use both. Keep `window` below them.
    RowsModel model;
    HoverStyle style;
    QWidget window;
    QListView* stock = nullptr;
    QListView* fast = nullptr;
};

QList<QPair<int, int>> selectedRanges(const QListView* view)
{
    // Pairs of first and last row. Sorting drops the order in which ranges were added, but not how
    // rows are split up: 0 to 4 with 5 to 9 counts as different from 0 to 9.
    QList<QPair<int, int>> ranges;
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        ranges.append({range.top(), range.bottom()});
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

QImage picture(QListView* view)
{
    // Renders the viewport afresh instead of reading the screen, so leftovers of an earlier paint
    // do not show up here; `scrollsWhatIsShown` covers those.
    return view->viewport()->grab().toImage();
}

// Where two pictures of the same size first differ, for a failure's message.
QByteArray firstDifference(const QImage& a, const QImage& b)
{
    // Checked first, as the loops below read both pictures with the bounds of `a`.
    if (a.size() != b.size())
        return " in size";
    // Scans line by line from the top, so the pixel reported is the leftmost one on the highest
    // line that differs. Colours are given in hexadecimal; equal pictures yield an empty text.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return " first at " + QByteArray::number(x) + "," + QByteArray::number(y) + ": " +
                       QByteArray::number(a.pixel(x, y), 16) + " against " + QByteArray::number(b.pixel(x, y), 16);
        }
    }
    return QByteArray();
}

// Everything that can be seen of the two views, compared; what differs is
// named with the step that made it.
void compareViews(const Views& views, const char* step)
{
    QListView* stock = views.stock;
    QListView* fast = views.fast;
    // Starts every failure message. A failed check returns from this function, not from the test
    // that called it.
    const QByteArray at = QByteArray("after ") + step;
    const auto sameBars = [](const QScrollBar* a, const QScrollBar* b) {
        return a->minimum() == b->minimum() && a->maximum() == b->maximum() && a->value() == b->value() &&
               a->pageStep() == b->pageStep() && a->singleStep() == b->singleStep();
    };
    const auto describe = [](const QScrollBar* a) {
        return QByteArray::number(a->minimum()) + ".." + QByteArray::number(a->maximum()) + " at " +
               QByteArray::number(a->value()) + " by " + QByteArray::number(a->singleStep()) + "/" +
               QByteArray::number(a->pageStep());
    };
    // Prints more than a check's message holds. The horizontal bars and viewport sizes are
    // included because a horizontal bar takes height from the viewport and so changes the vertical
    // range.
    if (!sameBars(stock->verticalScrollBar(), fast->verticalScrollBar()))
        qWarning() << describe(stock->verticalScrollBar()) << describe(fast->verticalScrollBar())
                   << describe(stock->horizontalScrollBar()) << describe(fast->horizontalScrollBar())
                   << stock->visualRect(views.model.index(0, 0)) << fast->visualRect(views.model.index(0, 0))
                   << stock->viewport()->size() << fast->viewport()->size();
    QVERIFY2(sameBars(stock->verticalScrollBar(), fast->verticalScrollBar()), at + " (vertical scroll bar)");
    QVERIFY2(sameBars(stock->horizontalScrollBar(), fast->horizontalScrollBar()), at + " (horizontal scroll bar)");
    const int rows = views.model.rowCount();
    // The ends, the middle and a few rows between. In a short model some of these do not exist:
    // with 10 rows, 57 gives an invalid index, and with none all of them do. Both views must then
    // still return the same rectangle.
    for (int row : {0, 1, 2, 3, 57, rows / 2, rows - 2, rows - 1}) {
        const QModelIndex index = views.model.index(row, 0);
        QVERIFY2(stock->visualRect(index) == fast->visualRect(index), at + " row " + QByteArray::number(row));
    }
    QVERIFY2(stock->visualRect(QModelIndex()) == fast->visualRect(QModelIndex()), at);
    // The grid reaches past the edges on purpose, since points outside must give the same answer
    // too. In a viewport 200 high, y runs -3, 2, 7 and on to 202.
    const QRect area = stock->viewport()->rect();
    for (int y = area.top() - 3; y <= area.bottom() + 3; y += 5) {
        for (int x : {area.left() - 2, area.left(), area.left() + 40, area.right() - 1, area.right(),
                      area.right() + 2}) {
            QVERIFY2(stock->indexAt(QPoint(x, y)) == fast->indexAt(QPoint(x, y)),
                     at + " at " + QByteArray::number(x) + "," + QByteArray::number(y));
        }
    }
    // Two invalid indexes are equal, so having no current row in either view passes.
    QVERIFY2(stock->currentIndex() == fast->currentIndex(), at);
    QVERIFY2(selectedRanges(stock) == selectedRanges(fast), at);
    // Last, because the checks above say more precisely what went wrong than a differing pixel
    // does.
    QVERIFY2(picture(stock) == picture(fast), at + " (painted" + firstDifference(picture(stock), picture(fast)) + ")");
}

void setScroll(const Views& views, int vertical, int horizontal)
{
    for (QListView* view : views.both()) {
        // A scroll bar clamps what it is given to its range, so a value that is too large ends at
        // the maximum.
        view->verticalScrollBar()->setValue(vertical);
        view->horizontalScrollBar()->setValue(horizontal);
    }
}

void sendKey(const Views& views, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The key goes straight to the view, which is why this works although neither view has the
    // focus.
    for (QListView* view : views.both())
        QTest::keyClick(view, key, modifiers);
}

void sendMouse(const Views& views, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (QListView* view : views.both()) {
        QWidget* viewport = view->viewport();
        // A move is caused by no button, even while one is held; `buttons` carries what is held
        // after the event. A press therefore passes the left button there and a release passes
        // none.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, modifiers);
        // Sent directly to the viewport, so the real cursor stays where it was parked.
        QApplication::sendEvent(viewport, &event);
    }
}

void click(const Views& views, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(views, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    sendMouse(views, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
}

} // namespace

// Each slot with a `_data` partner runs once per setup, the other two once. Every run builds its
// own `Views`, so no scroll position, selection or focus carries over.
class TestListView : public QObject
{
    Q_OBJECT

private slots:
    void placesRows_data();
    void placesRows();
    void movesAndSelects_data();
    void movesAndSelects();
    void followsTheMouse_data();
    void followsTheMouse();
    void scrollsWhatIsShown();
    void emptyAndShrunk();
};

void addSetups()
{
    // Names and types here must match those fetched in `fetchSetup`; the direction travels as an
    // int and is cast back there.
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("alternating");
    QTest::addColumn<int>("disabledEvery");
    QTest::addColumn<int>("width");
    QTest::newRow("left to right") << int(Qt::LeftToRight) << false << 0 << 320;
    QTest::newRow("right to left") << int(Qt::RightToLeft) << false << 0 << 320;
    QTest::newRow("alternating colours") << int(Qt::LeftToRight) << true << 0 << 320;
    QTest::newRow("disabled rows") << int(Qt::LeftToRight) << false << 5 << 320;
    // At 120 the rows do not fit, which gives the horizontal scroll bar a range to test.
    QTest::newRow("rows wider than the view") << int(Qt::LeftToRight) << false << 0 << 120;
    // Combines all the variations, for faults that show up only when they meet.
    QTest::newRow("wide rows right to left") << int(Qt::RightToLeft) << true << 5 << 120;
}

Setup fetchSetup()
{
    QFETCH(int, direction);
    QFETCH(bool, alternating);
    QFETCH(int, disabledEvery);
    QFETCH(int, width);
    return {Qt::LayoutDirection(direction), alternating, disabledEvery, width};
}

void TestListView::placesRows_data()
{
    addSetups();
}

// At the ends and in the middle of the contents, scrolled sideways or not.
void TestListView::placesRows()
{
    Views views(fetchSetup());
    compareViews(views, "showing");
    // Read from the stock view, after the comparison has covered both views' bars. When the rows
    // fit, `right` is 0 and the three sideways passes are the same.
    const int bottom = views.stock->verticalScrollBar()->maximum();
    const int right = views.stock->horizontalScrollBar()->maximum();
    // 1 leaves the first row cut by one pixel; `bottom - 1` does the like at the other end.
    for (int vertical : {1, 137, bottom / 2, bottom - 1, bottom}) {
        for (int horizontal : {0, right / 2, right}) {
            setScroll(views, vertical, horizontal);
            compareViews(views, "scrolling");
        }
    }
    // Goes through the selection models, so rows 5 to 9 become selected without any of them
    // becoming current.
    for (QListView* view : views.both())
        view->selectionModel()->select(QItemSelection(views.model.index(5, 0), views.model.index(9, 0)),
                                       QItemSelectionModel::Select);
    // The loop ended at the bottom; going back to the top brings the rows just selected near
    // enough to be painted.
    setScroll(views, 0, 0);
    compareViews(views, "selecting rows");
    for (QListView* view : views.both())
        view->setFixedSize(200, 300);
    // Runs the event loop, so that the window's layout has settled before the views are compared.
    QTest::qWait(1);
    compareViews(views, "resizing");
}

void TestListView::movesAndSelects_data()
{
    addSetups();
}

// Keys and clicks, one after the other on both views, from the same state.
void TestListView::movesAndSelects()
{
    Views views(fetchSetup());
    // Viewport positions taken once, while the views are at the top. After scrolling the same
    // points lie on other rows; Ctrl+Home comes before the clicks to bring the top back.
    const QPoint second = views.stock->visualRect(views.model.index(1, 0)).center();
    const QPoint sixth = views.stock->visualRect(views.model.index(5, 0)).center();
    const QPoint ninth = views.stock->visualRect(views.model.index(8, 0)).center();
    // Each step starts from what the one before left behind, so moving, adding or removing one
    // changes what the later ones test.
    const struct
    {
        const char* step;
        std::function<void()> act;
    } steps[] = {
        {"Down from no current row", [&] { sendKey(views, Qt::Key_Down); }},
        {"Down", [&] { sendKey(views, Qt::Key_Down); }},
        {"Page Down", [&] { sendKey(views, Qt::Key_PageDown); }},
        {"Page Down again", [&] { sendKey(views, Qt::Key_PageDown); }},
        {"Shift+Page Down", [&] { sendKey(views, Qt::Key_PageDown, Qt::ShiftModifier); }},
        {"Shift+Up", [&] { sendKey(views, Qt::Key_Up, Qt::ShiftModifier); }},
        {"Page Up", [&] { sendKey(views, Qt::Key_PageUp); }},
        {"Page Up to the top", [&] {
             // The current row is about two pages down by now, so four presses reach the top and
             // the rest are made with nowhere left to go.
             for (int i = 0; i < 4; ++i)
                 sendKey(views, Qt::Key_PageUp);
         }},
        {"Left", [&] { sendKey(views, Qt::Key_Left); }},
        {"Right", [&] { sendKey(views, Qt::Key_Right); }},
        {"End", [&] { sendKey(views, Qt::Key_End); }},
        {"Page Down at the end", [&] { sendKey(views, Qt::Key_PageDown); }},
        {"Shift+Page Up", [&] { sendKey(views, Qt::Key_PageUp, Qt::ShiftModifier); }},
        {"Home", [&] { sendKey(views, Qt::Key_Home); }},
        {"Shift+End", [&] { sendKey(views, Qt::Key_End, Qt::ShiftModifier); }},
        {"Ctrl+Home", [&] { sendKey(views, Qt::Key_Home, Qt::ControlModifier); }},
        {"a click", [&] { click(views, second); }},
        {"a Shift+click", [&] { click(views, sixth, Qt::ShiftModifier); }},
        {"a Ctrl+click", [&] { click(views, second + QPoint(0, 40), Qt::ControlModifier); }},
        {"a Shift+click on a row that may be disabled", [&] { click(views, ninth, Qt::ShiftModifier); }},
        {"a click on a row that may be disabled", [&] { click(views, ninth); }},
        {"a click past the rows' side", [&] { click(views, QPoint(views.stock->viewport()->width() - 1, 3)); }},
        {"dragging down over rows", [&] {
             // The first move is short and the second goes 60 pixels below the sixth row, so the
             // selection has to grow while the button is held. The release repeats the last
             // position.
             sendMouse(views, QEvent::MouseButtonPress, second, Qt::LeftButton);
             sendMouse(views, QEvent::MouseMove, second + QPoint(3, 30), Qt::LeftButton);
             sendMouse(views, QEvent::MouseMove, sixth + QPoint(0, 60), Qt::LeftButton);
             sendMouse(views, QEvent::MouseButtonRelease, sixth + QPoint(0, 60), Qt::NoButton);
         }},
        {"dragging up past the top", [&] {
             sendMouse(views, QEvent::MouseButtonPress, sixth, Qt::LeftButton);
             // A y of -10 lies above the viewport, as when the mouse leaves it with the button
             // still held.
             sendMouse(views, QEvent::MouseMove, QPoint(sixth.x(), -10), Qt::LeftButton);
             sendMouse(views, QEvent::MouseButtonRelease, QPoint(sixth.x(), -10), Qt::NoButton);
         }},
        {"Ctrl+A", [&] { sendKey(views, Qt::Key_A, Qt::ControlModifier); }},
        {"scrolling to a row at the top", [&] {
             for (QListView* view : views.both())
                 view->scrollTo(views.model.index(1500, 0), QAbstractItemView::PositionAtTop);
         }},
        {"scrolling to a row in the centre", [&] {
             for (QListView* view : views.both())
                 view->scrollTo(views.model.index(20, 0), QAbstractItemView::PositionAtCenter);
         }},
        {"scrolling to a row at the bottom", [&] {
             for (QListView* view : views.both())
                 view->scrollTo(views.model.index(1000, 0), QAbstractItemView::PositionAtBottom);
         }},
        {"making a row visible", [&] {
             // The last of the default 2000 rows; this and the steps above depend on that count.
             for (QListView* view : views.both())
                 view->scrollTo(views.model.index(1999, 0), QAbstractItemView::EnsureVisible);
         }},
        {"a wheel turn", [&] {
             for (QListView* view : views.both()) {
                 // 120 is one notch of an ordinary wheel, and positive turns scroll up. The step
                 // before left the views at the end, so there is room to move. The empty pixel
                 // delta leaves the angle to decide the distance.
                 QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(view->viewport(), &wheel);
             }
         }},
        {"Shift+Page Down after scrolling", [&] { sendKey(views, Qt::Key_PageDown, Qt::ShiftModifier); }},
    };
    // Comparing after every step makes the first failure name the step at which the views parted.
    for (const auto& step : steps) {
        step.act();
        compareViews(views, step.step);
    }

    // The current row drawn with the focus, each view in turn.
    for (QListView* view : views.both())
        view->setFocusPolicy(Qt::StrongFocus);
    views.stock->setFocus();
    // Kept before the focus moves on, since one widget at a time can have it.
    const QImage stockFocused = picture(views.stock);
    views.fast->setFocus();
    QCOMPARE(picture(views.fast), stockFocused);
}

void TestListView::followsTheMouse_data()
{
    addSetups();
}

// The row under the mouse is painted so by the style, after hover events,
// after a move with the button held and after scrolling under the mouse.
void TestListView::followsTheMouse()
{
    Views views(fetchSetup());
    const QPoint third = views.stock->visualRect(views.model.index(2, 0)).center();
    // Kept to show that hovering changes anything at all: two views that both ignored the mouse
    // would also compare equal.
    const QImage untouched = picture(views.fast);
    for (QListView* view : views.both()) {
        QHoverEvent enter(QEvent::HoverEnter, third, view->viewport()->mapToGlobal(QPointF(third)), QPointF());
        QApplication::sendEvent(view->viewport(), &enter);
    }
    compareViews(views, "the mouse entering");
    QVERIFY(picture(views.fast) != untouched);
    for (QListView* view : views.both()) {
        QHoverEvent move(QEvent::HoverMove, third + QPoint(0, 45), view->viewport()->mapToGlobal(QPointF(third)),
                         QPointF(third));
        QApplication::sendEvent(view->viewport(), &move);
    }
    compareViews(views, "the mouse moving");
    for (QListView* view : views.both()) {
        // The position is outside the viewport, so no row may stay marked.
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(third));
        QApplication::sendEvent(view->viewport(), &leave);
    }
    compareViews(views, "the mouse leaving");
    // Without hover events, the row under the mouse follows its moves.
    for (QListView* view : views.both())
        view->viewport()->setAttribute(Qt::WA_Hover, false);
    sendMouse(views, QEvent::MouseButtonPress, third, Qt::LeftButton);
    // Goes 50 pixels down and then half of the way back, so a row marked by the first move has to
    // lose its mark again.
    sendMouse(views, QEvent::MouseMove, third + QPoint(0, 50), Qt::LeftButton);
    sendMouse(views, QEvent::MouseMove, third + QPoint(0, 25), Qt::LeftButton);
    compareViews(views, "a move with the button held");
    sendMouse(views, QEvent::MouseButtonRelease, third + QPoint(0, 25), Qt::NoButton);
    // And the rows that scroll under a still mouse, each view in turn.
    const QImage beforeScrolling = picture(views.fast);
    for (QListView* view : views.both()) {
        // Scrolling sends no mouse event of its own, so here the real cursor has to be over the
        // view. There is one cursor, hence the turns.
        QCursor::setPos(view->viewport()->mapToGlobal(third));
        view->verticalScrollBar()->setValue(100);
    }
    compareViews(views, "scrolling under the mouse");
    QVERIFY(picture(views.fast) != beforeScrolling);
    // The cursor outlives this window and could otherwise lie where the next test opens its own.
    views.parkCursor();
}

// What the window shows after scrolling, not only what a fresh paint draws:
// the views move their painted rows and paint the strip that comes in.
void TestListView::scrollsWhatIsShown()
{
    Views views(Setup{});
    const auto shown = [&](QListView* view) {
        // Lets pending paints reach the window before the screen is read.
        QCoreApplication::processEvents();
        const QImage screen = views.window.screen()->grabWindow(views.window.winId()).toImage();
        // Cuts the view's viewport out of the picture of the whole window, so that the two views
        // can be compared although they stand in different places.
        return screen.copy(QRect(view->viewport()->mapTo(&views.window, QPoint()), view->viewport()->size()));
    };
    QCOMPARE(shown(views.fast), shown(views.stock));
    // Small steps down by 7 and 53, then up by 35, leave painted rows to be moved. The jump of
    // 2975 exceeds the view's height, so nothing can be reused, and 13 more is a small step again.
    for (int value : {7, 60, 25, 3000, 3013}) {
        setScroll(views, value, 0);
        QCOMPARE(shown(views.fast), shown(views.stock));
        // Compares with a fresh paint as well, so that a wrong strip common to both views does not
        // pass.
        QCOMPARE(shown(views.fast), picture(views.fast));
    }
}

// No rows, and a model that loses rows after the views laid it out.
void TestListView::emptyAndShrunk()
{
    Views views(Setup{}, 40);
    // Makes row 39 current and scrolls to it, so that the removal below takes away both the
    // current row and the place scrolled to.
    sendKey(views, Qt::Key_End);
    compareViews(views, "going to the end");
    // Rows 10 to 39 go and 10 are left, so the scroll range laid out for 40 has to shrink.
    views.model.removeRows(10, 30);
    compareViews(views, "removing rows");
    sendKey(views, Qt::Key_Up);
    compareViews(views, "moving up");
    // Takes the remaining rows; from here the comparison works with invalid indexes alone.
    views.model.removeRows(0, 10);
    compareViews(views, "removing every row");
    sendKey(views, Qt::Key_Down);
    compareViews(views, "moving down in no rows");
    // The new rows have empty texts. They check that a view which has been empty lays out rows
    // again.
    views.model.insertRows(0, 3);
    compareViews(views, "adding rows");
}

// Supplies `main` with an application object for the widgets. The include after it brings in the
// meta-object code, needed because the test class is declared in a source file.
QTEST_MAIN(TestListView)
#include "test_uniformlistview.moc"
