// The row view over lists of millions of rows: the cursor keys and the
// selection they make, worked out from row numbers on a list of fifteen million
// rows and on one of 2^31 - 1; a drag past the bottom edge that scrolls; a
// model reset that leaves nothing of the old rows; rows as tall as every row
// kind needs; accessible names for the rows shown.
#include "disassemblylistmodel.h"
#include "instructiondelegate.h"
#include "mdielfdisassembled.h"
#include "rowview.h"
#include "windows_support.h"

#include <QAccessible>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

// Rows that cost nothing until asked for: "row N" each.
class CountedRows : public QAbstractListModel
{
public:
    explicit CountedRows(int count) : rows(count) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return QVariant();
        return QStringLiteral("row %1").arg(index.row());
    }
    void setRowCount(int count)
    {
        beginResetModel();
        rows = count;
        endResetModel();
    }

private:
    int rows;
};

// A shown view of rows, with a current row somewhere.
struct ShownRows
{
    explicit ShownRows(int count) : model(count)
    {
        view.setModel(&model);
        view.resize(500, 400);
        view.show();
        QApplication::setActiveWindow(&view);
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&view); }
    int current() const { return view.currentIndex().row(); }
    QList<QPair<int, int>> ranges() const
    {
        QList<QPair<int, int>> found;
        for (const QItemSelectionRange& range : view.selectionModel()->selection())
            found.append({range.top(), range.bottom()});
        return found;
    }
    void start(int row, int rowsAboveIt)
    {
        view.selectionModel()->setCurrentIndex(model.index(row, 0), QItemSelectionModel::ClearAndSelect);
        view.setTopRow(row - rowsAboveIt);
    }

    CountedRows model;
    RowView view;
};

// "M+P-1": a row from named numbers (M the middle row, P the rows of a page, L
// the last top row, last the last row) and integers, added and subtracted.
int rowOf(const QString& expression, const QHash<QString, qint64>& names)
{
    qint64 sum = 0;
    static const QRegularExpression term(QStringLiteral("([+-]?)([A-Za-z]+|[0-9]+)"));
    for (const QRegularExpressionMatch& m : term.globalMatch(expression)) {
        const qint64 value = names.contains(m.captured(2)) ? names.value(m.captured(2)) : m.captured(2).toLongLong();
        sum += m.captured(1) == QLatin1String("-") ? -value : value;
    }
    return int(sum);
}

} // namespace

class TestRowView : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void keys_data();
    void keys();
    void twoToTheThirtyOneRows();
    void dragScrollsPastTheEdge();
    void modelReset();
    void rowsAreAsTallAsEveryKindNeeds_data();
    void rowsAreAsTallAsEveryKindNeeds();
    void accessibleRows();
    void inactiveSelection_data();
    void inactiveSelection();

private:
    // The fifteen million rows of the key table, shown once for all its rows.
    std::unique_ptr<ShownRows> bigList;
};

void TestRowView::cleanupTestCase()
{
    bigList.reset();
}

void TestRowView::keys_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    // The start row is current, alone selected, three rows below the top row
    // (or as near as the ends let it be). A page moves by P - 1 rows, so that
    // one row of the page stays in sight, and the rows move with the cursor.
    const int none = Qt::NoModifier;
    QTest::newRow("Down") << "M" << int(Qt::Key_Down) << none << "M+1" << "M-3" << "M+1" << "M+1";
    QTest::newRow("Up") << "M" << int(Qt::Key_Up) << none << "M-1" << "M-3" << "M-1" << "M-1";
    QTest::newRow("Up on the first row") << "0" << int(Qt::Key_Up) << none << "0" << "0" << "0" << "0";
    QTest::newRow("Down on the last row") << "last" << int(Qt::Key_Down) << none << "last" << "L" << "last" << "last";
    QTest::newRow("Up to above the top row") << "M" << int(Qt::Key_Up) << none << "M-1" << "M-3" << "M-1" << "M-1";
    QTest::newRow("PageDown") << "M" << int(Qt::Key_PageDown) << none << "M+P-1" << "M-3+P-1" << "M+P-1" << "M+P-1";
    QTest::newRow("PageUp") << "M" << int(Qt::Key_PageUp) << none << "M-P+1" << "M-3-P+1" << "M-P+1" << "M-P+1";
    QTest::newRow("PageUp near the start") << "5" << int(Qt::Key_PageUp) << none << "0" << "0" << "0" << "0";
    QTest::newRow("PageDown near the end") << "last-2" << int(Qt::Key_PageDown) << none << "last" << "L" << "last"
                                           << "last";
    QTest::newRow("Home") << "M" << int(Qt::Key_Home) << none << "0" << "0" << "0" << "0";
    QTest::newRow("End") << "M" << int(Qt::Key_End) << none << "last" << "L" << "last" << "last";
    QTest::newRow("Shift+PageDown") << "M" << int(Qt::Key_PageDown) << int(Qt::ShiftModifier) << "M+P-1"
                                    << "M-3+P-1" << "M" << "M+P-1";
    QTest::newRow("Shift+End") << "M" << int(Qt::Key_End) << int(Qt::ShiftModifier) << "last" << "L" << "M"
                               << "last";
    QTest::newRow("Shift+Home") << "M" << int(Qt::Key_Home) << int(Qt::ShiftModifier) << "0" << "0" << "0" << "M";
    QTest::newRow("Ctrl+A") << "M" << int(Qt::Key_A) << int(Qt::ControlModifier) << "M" << "M-3" << "0" << "last";
    QTest::newRow("Ctrl+Down moves the cursor alone")
        << "M" << int(Qt::Key_Down) << int(Qt::ControlModifier) << "M+1" << "M-3" << "M" << "M";
}

// Fifteen million rows: each key lands by arithmetic, and the selection is one
// range of rows.
void TestRowView::keys()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, current);
    QFETCH(QString, top);
    QFETCH(QString, first);
    QFETCH(QString, last);
    if (!bigList)
        bigList = std::make_unique<ShownRows>(15000000);
    ShownRows& shown = *bigList;
    QVERIFY(shown.exposed());
    const int page = shown.view.pageRows();
    QVERIFY(page > 5);
    const int count = shown.model.rowCount();
    const QHash<QString, qint64> names = {
        {"M", count / 2}, {"P", page}, {"L", count - page}, {"last", count - 1}};
    shown.start(rowOf(start, names), 3);
    QTest::keyClick(&shown.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(shown.current(), rowOf(current, names));
    QCOMPARE(shown.view.topRow(), rowOf(top, names));
    QCOMPARE(shown.ranges(), (QList<QPair<int, int>>{{rowOf(first, names), rowOf(last, names)}}));
    const QRect currentRect = shown.view.visualRect(shown.model.index(shown.current(), 0));
    QVERIFY(shown.view.viewport()->rect().contains(currentRect));
    QCOMPARE(shown.view.indexAt(currentRect.center()).row(), shown.current());
}

// At the top of the int range the rows' places still come out right: the
// scroll bar counts rows, and pixels far off the viewport are bounded.
void TestRowView::twoToTheThirtyOneRows()
{
    ShownRows shown(INT_MAX);
    QVERIFY(shown.exposed());
    const int page = shown.view.pageRows();
    QCOMPARE(shown.view.verticalScrollBar()->maximum(), INT_MAX - page);
    shown.start(0, 0);
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(shown.current(), INT_MAX - 1);
    QCOMPARE(shown.view.topRow(), INT_MAX - page);
    QCOMPARE(shown.ranges(), (QList<QPair<int, int>>{{0, INT_MAX - 1}}));
    const QRect lastRect = shown.view.visualRect(shown.model.index(INT_MAX - 1, 0));
    QVERIFY(shown.view.viewport()->rect().contains(lastRect));
    QCOMPARE(shown.view.indexAt(lastRect.center()).row(), INT_MAX - 1);
    QVERIFY(!shown.view.indexAt(lastRect.center() + QPoint(0, lastRect.height())).isValid());
    // The first row, two billion rows up, lies far above the viewport.
    QVERIFY(shown.view.visualRect(shown.model.index(0, 0)).bottom() < 0);
    QTest::keyClick(&shown.view, Qt::Key_PageUp);
    QCOMPARE(shown.current(), INT_MAX - page);
    QTest::keyClick(&shown.view, Qt::Key_Home);
    QCOMPARE(shown.view.topRow(), 0);
    shown.view.selectAll();
    QCOMPARE(shown.ranges(), (QList<QPair<int, int>>{{0, INT_MAX - 1}}));
    shown.view.viewport()->repaint();
}

// Pressing on a row and holding the button below the view scrolls on and
// extends the one range of the selection from the pressed row.
void TestRowView::dragScrollsPastTheEdge()
{
    ShownRows shown(100000);
    QVERIFY(shown.exposed());
    QWidget* viewport = shown.view.viewport();
    const QPoint pressed = shown.view.visualRect(shown.model.index(2, 0)).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, pressed);
    const QPointF below(pressed.x(), viewport->height() + 3 * shown.view.rowHeight());
    QMouseEvent move(QEvent::MouseMove, below, viewport->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTRY_VERIFY(shown.view.topRow() > 10);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, below.toPoint());
    const int top = shown.view.topRow();
    QTest::qWait(100);
    QCOMPARE(shown.view.topRow(), top);
    QCOMPARE(shown.ranges(), (QList<QPair<int, int>>{{2, shown.current()}}));
    QCOMPARE(shown.current(), top + shown.view.pageRows() - 1);
}

// A reset drops the current row, the selection and the scrolling of the old
// rows; the view shows the new ones from the top.
void TestRowView::modelReset()
{
    ShownRows shown(15000000);
    QVERIFY(shown.exposed());
    shown.start(9000000, 3);
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ShiftModifier);
    shown.model.setRowCount(40);
    QVERIFY(!shown.view.currentIndex().isValid());
    QVERIFY(shown.ranges().isEmpty());
    QCOMPARE(shown.view.topRow(), 0);
    QCOMPARE(shown.view.verticalScrollBar()->maximum(), std::max(0, 40 - shown.view.pageRows()));
    QTest::keyClick(&shown.view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(shown.current(), 0);
    QCOMPARE(shown.ranges(), (QList<QPair<int, int>>{{0, 0}}));
    QCOMPARE(shown.view.indexAt(QPoint(1, 1)).data().toString(), QStringLiteral("row 0"));
    shown.view.viewport()->repaint();
}

void TestRowView::rowsAreAsTallAsEveryKindNeeds_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("an object with long C++ names") << "names.o";
    QTest::newRow("a program") << "pie";
}

// Section and symbol names use a bigger font than instructions: every row is
// as tall as the tallest kind asks for (run again at a scale factor of 2).
void TestRowView::rowsAreAsTallAsEveryKindNeeds()
{
    QFETCH(QString, fixture);
    OpenedFixture file(fixture);
    MdiElfDisassembled window(file.project);
    window.resize(1200, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* view = window.findChild<RowView*>();
    auto* model = dynamic_cast<DisassemblyListModel*>(view->model());
    const QList<int> samples = model->sampleRows();
    QCOMPARE(samples.size(), 3);
    QStyleOptionViewItem option;
    option.initFrom(view);
    for (int row : samples) {
        const QModelIndex index = model->index(row, 0);
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        const int needed = std::max(view->itemDelegate()->sizeHint(option, index).height(),
                                    QFontMetrics(font).height());
        QVERIFY2(view->visualRect(index).height() >= needed, qPrintable(index.data().toString()));
    }
}

// An assistive tool reads each row shown by its text.
void TestRowView::accessibleRows()
{
    ShownRows shown(1000);
    QVERIFY(shown.exposed());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.view);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), shown.view.pageRows() + 1);
    QStringList names;
    for (int i = 0; i < list->childCount() && names.size() < 3; ++i) {
        if (QAccessibleInterface* child = list->child(i); child && child->role() == QAccessible::ListItem)
            names.append(child->text(QAccessible::Name));
    }
    QCOMPARE(names, (QStringList{"row 0", "row 1", "row 2"}));
    shown.view.setTopRow(500);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("row 500"));
    const QRect shownRow = list->child(1)->rect();
    QCOMPARE(list->childAt(shownRow.center().x(), shownRow.center().y()), list->child(1));
}

void TestRowView::inactiveSelection_data()
{
    QTest::addColumn<bool>("active");
    QTest::newRow("active window") << true;
    QTest::newRow("inactive window") << false;
}

// A selected row is filled with the highlight of the window's colour group:
// the inactive one while another window has the focus.
void TestRowView::inactiveSelection()
{
    QFETCH(bool, active);
    CountedRows rows(3);
    RowView view;
    InstructionDelegate delegate;
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    option.state.setFlag(QStyle::State_Active, active);
    option.showDecorationSelected = true;
    option.palette.setColor(QPalette::Active, QPalette::Highlight, QColor(200, 0, 0));
    option.palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 200));
    QPainter painter(&image);
    delegate.paint(&painter, option, rows.index(1, 0));
    painter.end();
    QCOMPARE(image.pixelColor(190, 10), active ? QColor(200, 0, 0) : QColor(0, 0, 200));
}

QTEST_MAIN(TestRowView)
#include "test_rowview.moc"
