// Opening and closing a file through the real menu: the three tabs of its
// windows, their order and the current one, and a clean close after every
// window and dialog has been built and used.
#include "centralwidget.h"
#include "mainwindow.h"
#include "windows_support.h"

#include <QAction>
#include <QFileDialog>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QtTest>

namespace {

QAction* findAction(MainWindow& window, const QString& text)
{
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* action : menu->menu() ? menu->menu()->actions() : QList<QAction*>()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// Runs "Open ELF file", choosing path in the file dialog; any other modal
// window is noted in unexpected and closed.
void openThroughMenu(MainWindow& window, const QString& path, QStringList* unexpected)
{
    ModalAnswers answers([path, unexpected](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
            return;
        }
        unexpected->append(modal->windowTitle());
        modal->close();
    });
    findAction(window, QStringLiteral("Open ELF file"))->trigger();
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

// Double-clicks an entry and closes the dialog it opens; returns its title.
QString openDialog(QTreeWidget* tree, QTreeWidgetItem* item)
{
    QString title;
    ModalAnswers answers([&title](QWidget* dialog) {
        title = dialog->windowTitle();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            button->click();
    });
    emit tree->itemDoubleClicked(item, 0);
    return title;
}

const QStringList openTabs = {"Disassembly", "Hex dump*", "Logical view"};

} // namespace

class TestWindowsOpen : public QObject
{
    Q_OBJECT

private slots:
    void openShowsThreeTabs_data();
    void openShowsThreeTabs();
    void closeAfterUseIsClean_data();
    void closeAfterUseIsClean();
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
    QStringList unexpected;
    QCOMPARE(tabs(window), QStringList{});

    openThroughMenu(window, fixturePath(first), &unexpected);
    QCOMPARE(unexpected, QStringList{});
    QCOMPARE(tabs(window), openTabs);
    QCOMPARE(window.getCentralWidget()->activeSubWindow()->windowTitle(), QStringLiteral("Hex dump"));
    QTreeWidget* explorer = subWindow(window, "Hex dump")->findChild<QTreeWidget*>();
    QCOMPARE(explorer->topLevelItemCount(), 4);

    findAction(window, QStringLiteral("Fermer le fichier"))->trigger();
    QCOMPARE(tabs(window), QStringList{});
    QVERIFY(window.getCentralWidget()->subWindowList().isEmpty());

    openThroughMenu(window, fixturePath(second), &unexpected);
    QCOMPARE(unexpected, QStringList{});
    QCOMPARE(tabs(window), openTabs);
    QCOMPARE(window.getCentralWidget()->activeSubWindow()->windowTitle(), QStringLiteral("Hex dump"));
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
    QStringList unexpected;
    openThroughMenu(window, fixturePath(fixture), &unexpected);
    QCOMPARE(tabs(window), openTabs);

    QMdiSubWindow* inspection = subWindow(window, "Hex dump");
    const QList<QTreeWidget*> trees = inspection->findChildren<QTreeWidget*>();
    QTreeWidget* explorer = trees.value(0);
    QTreeWidget* functions = trees.value(1);
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(0)), QStringLiteral("ELF Identification"));
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(1)), QStringLiteral("ELF Header"));
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(2)->child(0)), QStringLiteral("ELF Program"));
    QCOMPARE(openDialog(explorer, explorer->topLevelItem(3)->child(1)), QStringLiteral("ELF Section"));
    QCOMPARE(openDialog(functions, functions->topLevelItem(functions->topLevelItemCount() - 1)),
             QStringLiteral("ELF Symbol"));

    for (const QString& title : {QStringLiteral("Disassembly"), QStringLiteral("Logical view")}) {
        window.getCentralWidget()->setActiveSubWindow(subWindow(window, title));
        subWindow(window, title)->grab();
    }
    findAction(window, QStringLiteral("Fermer le fichier"))->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(tabs(window), QStringList{});
    QCOMPARE(unexpected, QStringList{});
}

QTEST_MAIN(TestWindowsOpen)
#include "test_windows_open.moc"
