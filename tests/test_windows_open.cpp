// Opening and closing a file through the real menu: the three tabs of its
// windows, their order and the current one, and a clean close after every
// window and dialog has been built and used; and what the trees show once
// a close has released the model under them.
#include "centralwidget.h"
#include "inputbar.h"
#include "mainwindow.h"
#include "mdielf.h"
#include "mdielfdisassembled.h"
#include "rowview.h"
#include "windows_support.h"

#include <QMdiSubWindow>
#include <QTabBar>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Runs "Open ELF file" on a fixture through the real file dialog; returns the
// other modal windows that showed (none, when the file opens).
QStringList openFixture(MainWindow& window, const QString& fixture)
{
    ModalScript script;
    openThroughMenu(window, script, fixturePath(fixture));
    return script.unexpected;
}

// The tab texts, with the current one marked by a star.
QStringList tabs(MainWindow& window)
{
    QStringList texts;
    QTabBar* bar = window.getCentralWidget()->findChild<QTabBar*>();
    for (int i = 0; bar && i < bar->count(); ++i)
        texts.append(bar->tabText(i) + (i == bar->currentIndex() ? QStringLiteral("*") : QString()));
    return texts;
}

QMdiSubWindow* subWindow(MainWindow& window, const QString& title)
{
    for (QMdiSubWindow* sub : window.getCentralWidget()->subWindowList()) {
        if (sub->windowTitle() == title)
            return sub;
    }
    return nullptr;
}

// Double-clicks an entry and closes the dialogs it opens; returns their titles.
QString dialogTitles(const QList<QStringList>& dialogs)
{
    QStringList titles;
    for (const QStringList& rows : dialogs)
        titles.append(rows.value(0));
    return titles.join(QStringLiteral(", "));
}

QString openDialog(QTreeWidget* tree, QTreeWidgetItem* item)
{
    return dialogTitles(doubleClick(tree, item));
}

QString openDialog(QAbstractItemView* list, const QModelIndex& entry)
{
    return dialogTitles(doubleClick(list, entry));
}

const QStringList openTabs = {"Disassembly", "Hex dump*", "Logical view"};

} // namespace

class TestWindowsOpen : public QObject
{
    Q_OBJECT

private slots:
    void openShowsThreeTabs_data();
    void openShowsThreeTabs();
    void reopenShowsOnlyTheNewRows_data();
    void reopenShowsOnlyTheNewRows();
    void closeAfterUseIsClean_data();
    void closeAfterUseIsClean();
    void windowsGoBeforeTheModel();
};

void TestWindowsOpen::openShowsThreeTabs_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("executable then library") << "pie" << "libshared.so";
    QTest::newRow("object then the same object") << "object.o" << "object.o";
}

void TestWindowsOpen::openShowsThreeTabs()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    MainWindow window;
    window.show();
    QCOMPARE(tabs(window), QStringList{});

    QCOMPARE(openFixture(window, first), QStringList{});
    QCOMPARE(tabs(window), openTabs);
    QCOMPARE(window.getCentralWidget()->activeSubWindow()->windowTitle(), QStringLiteral("Hex dump"));
    QTreeWidget* explorer = subWindow(window, "Hex dump")->findChild<QTreeWidget*>();
    QCOMPARE(explorer->topLevelItemCount(), 5);

    findAction(window, QStringLiteral("Fermer le fichier"))->trigger();
    QCOMPARE(tabs(window), QStringList{});
    QVERIFY(window.getCentralWidget()->subWindowList().isEmpty());

    QCOMPARE(openFixture(window, second), QStringList{});
    QCOMPARE(tabs(window), openTabs);
    QCOMPARE(window.getCentralWidget()->activeSubWindow()->windowTitle(), QStringLiteral("Hex dump"));
}

void TestWindowsOpen::reopenShowsOnlyTheNewRows_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("the same file again") << "pie" << "pie";
    QTest::newRow("a small file after a big one") << "static" << "libshared.so";
    QTest::newRow("a big file after a small one") << "libshared.so" << "static";
}

// A file closed with a selection, a find bar open and a find under way, then
// a file opened: its list shows its own rows from the top, with no row
// selected or current and the find bar closed.
void TestWindowsOpen::reopenShowsOnlyTheNewRows()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(openFixture(window, first), QStringList{});
    window.getCentralWidget()->setActiveSubWindow(subWindow(window, QStringLiteral("Disassembly")));
    auto* list = subWindow(window, QStringLiteral("Disassembly"))->findChild<RowView*>();
    QVERIFY(list);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(list, QStringLiteral("mov"));
    findAction(window, QStringLiteral("Fermer le fichier"))->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(tabs(window), QStringList{});

    QCOMPARE(openFixture(window, second), QStringList{});
    QMdiSubWindow* disassembly = subWindow(window, QStringLiteral("Disassembly"));
    window.getCentralWidget()->setActiveSubWindow(disassembly);
    list = disassembly->findChild<RowView*>();
    QVERIFY(list);
    disassembly->grab();
    OpenedFixture alone(second);
    MdiElfDisassembled fresh(alone.project);
    const QAbstractItemModel* expected = fresh.findChild<RowView*>()->model();
    QCOMPARE(list->model()->rowCount(), expected->rowCount());
    QVERIFY(list->selectionModel()->selection().isEmpty());
    QVERIFY(!list->currentIndex().isValid());
    QCOMPARE(list->topRow(), 0);
    QCOMPARE(list->indexAt(QPoint(1, 1)).data().toString(), expected->index(0, 0).data().toString());
    for (InputBar* bar : disassembly->findChildren<InputBar*>())
        QVERIFY(!bar->isVisible());
    QTest::qWait(50);
    QVERIFY(!list->currentIndex().isValid());
}

void TestWindowsOpen::closeAfterUseIsClean_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pie") << "pie";
    QTest::newRow("static") << "static";
    QTest::newRow("library with both hash styles") << "libhashboth.so";
}

// Every dialog opened once, the other tabs painted, then the file closed: the
// model goes first, so a window reading it while destroyed shows up under
// AddressSanitizer.
void TestWindowsOpen::closeAfterUseIsClean()
{
    QFETCH(QString, fixture);
    MainWindow window;
    window.show();
    QCOMPARE(openFixture(window, fixture), QStringList{});
    QCOMPARE(tabs(window), openTabs);

    QMdiSubWindow* inspection = subWindow(window, "Hex dump");
    const QList<QTreeView*> trees = inspection->findChildren<QTreeView*>();
    auto* explorer = qobject_cast<QTreeWidget*>(trees.value(0));
    QTreeView* functions = trees.value(1);
    QVERIFY(explorer && functions);
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(0)), QStringLiteral("ELF Identification"));
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(1)), QStringLiteral("ELF Header"));
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(2)->child(0)), QStringLiteral("ELF Program"));
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(3)->child(1)), QStringLiteral("ELF Section"));
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(4)), QStringLiteral("ELF Hardening"));
    QCOMPARE(openDialog(functions, functions->model()->index(functions->model()->rowCount() - 1, 0)),
             QStringLiteral("ELF Symbol"));

    for (const QString& title : {QStringLiteral("Disassembly"), QStringLiteral("Logical view")}) {
        window.getCentralWidget()->setActiveSubWindow(subWindow(window, title));
        subWindow(window, title)->grab();
    }
    findAction(window, QStringLiteral("Fermer le fichier"))->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(tabs(window), QStringList{});
}

// A close takes the windows away while the model and the file's bytes are
// still there: painted as they go, the symbol and bucket entries and the
// Disassembly's tree still read their names from the records (AddressSanitizer
// sees a read of anything freed).
void TestWindowsOpen::windowsGoBeforeTheModel()
{
    OpenedFixture file(QStringLiteral("libhashboth.so"));
    QCOMPARE(file.result, OpenedElf::Opened);
    auto* inspection = new MdiElf(file.project);
    inspection->addBinaryCodeElf();
    auto* disassembly = new MdiElfDisassembled(file.project);
    const QList<QTreeView*> trees = inspection->findChildren<QTreeView*>();
    QTreeView* functions = trees.value(1);
    auto* hashTables = qobject_cast<QTreeWidget*>(trees.value(5));
    auto* sections = disassembly->findChild<QTreeView*>();
    QVERIFY(functions && hashTables && sections);
    QVERIFY(functions->model()->rowCount() > 0 && hashTables->topLevelItemCount() > 0 &&
            sections->model()->rowCount() > 0);

    bool released = false;
    file.opened.close([&] {
        released = true;
        QVERIFY(file.opened.getElfData());
        hashTables->expandAll();
        for (QTreeView* tree : {functions, trees.value(3), trees.value(4), static_cast<QTreeView*>(hashTables), sections}) {
            tree->resize(250, 400);
            tree->grab();
        }
        const QModelIndex function = functions->model()->index(0, 0);
        QVERIFY(!function.data().toString().isEmpty() && !function.data(Qt::ToolTipRole).toString().isEmpty());
        QVERIFY(hashTables->topLevelItem(0)->child(0)->text(0).startsWith(QLatin1String("Bucket ")));
        const QAbstractItemModel* entries = sections->model();
        QModelIndex symbol;
        for (int i = 0; i < entries->rowCount() && !symbol.isValid(); ++i)
            symbol = entries->index(0, 0, entries->index(i, 0));
        QVERIFY(symbol.isValid());
        QVERIFY(!symbol.data().toString().isEmpty());
        delete disassembly;
        delete inspection;
    });
    QVERIFY(released);
    QVERIFY(!file.opened.getElfData());
}

QTEST_MAIN(TestWindowsOpen)
#include "test_windows_open.moc"
