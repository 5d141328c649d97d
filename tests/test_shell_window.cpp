// The main window, its menus and shortcuts, and the About dialog.
#include "test_shell_support.h"
#include "testsupport.h"

#include "centralwidget.h"
#include "dialogabout.h"
#include "handleproject.h"

#include <QLabel>
#include <QLayout>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

namespace {

void openDirectly(MainWindow& window, const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    window.getHandleProject()->handleOpenFile(file);
}

void showActive(MainWindow& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The About dialog's content, read while it is shown.
struct AboutSeen
{
    QDialog* dialog = nullptr;
    QString title;
    QStringList labels;
    int titlePointSize = 0;
    int titleWeight = 0;
    QString buttonText;
    bool modal = false;
};

ModalScript::Answer readAboutAndClose(AboutSeen* seen)
{
    return [seen](QWidget* widget) {
        seen->dialog = qobject_cast<QDialog*>(widget);
        seen->title = widget->windowTitle();
        seen->modal = QApplication::activeModalWidget() == widget && widget->isModal();
        QLayout* layout = widget->layout();
        QPushButton* close = nullptr;
        for (int i = 0; layout && i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QLabel* label = qobject_cast<QLabel*>(item->widget())) {
                if (seen->labels.isEmpty()) {
                    seen->titlePointSize = label->font().pointSize();
                    seen->titleWeight = label->font().weight();
                }
                seen->labels << label->text();
            }
            if (item->layout() && !close) {
                for (int j = 0; j < item->layout()->count(); ++j) {
                    if (auto* button = qobject_cast<QPushButton*>(item->layout()->itemAt(j)->widget()))
                        close = button;
                }
            }
        }
        if (close) {
            seen->buttonText = close->text();
            close->click();
        } else {
            widget->close();
        }
    };
}

} // namespace

class TestShellWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowFrame();
    void areaStartsEmpty();
    void menusInOrder();
    void menuEntries_data();
    void menuEntries();
    void aboutDialogContent();
    void aboutDialogIsReused();
    void ctrlOShowsFileDialog();
    void ctrlWClosesOpenFile();
    void windowClosedWithFileOpen();
    void ctrlQClosesFileAndQuits();
};

void TestShellWindow::windowFrame()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Quarnel"));
    QCOMPARE(window.minimumSize(), QSize(1500, 700));
    QVERIFY(window.windowState() & Qt::WindowMaximized);
    QCOMPARE(window.centralWidget(), static_cast<QWidget*>(window.getCentralWidget()));
    QCOMPARE(window.getCentralWidget()->viewMode(), QMdiArea::TabbedView);
}

void TestShellWindow::areaStartsEmpty()
{
    MainWindow window;
    showActive(window);
    CentralWidget* area = window.getCentralWidget();
    QVERIFY(area->subWindowList().isEmpty());
    QVERIFY(!area->activeSubWindow());
    const QTabBar* tabs = area->findChild<QTabBar*>();
    QVERIFY(!tabs || tabs->count() == 0);
    QVERIFY(!window.getHandleProject()->projectOpened());
}

void TestShellWindow::menusInOrder()
{
    MainWindow window;
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, QStringList({"File", "About"}));
}

void TestShellWindow::menuEntries_data()
{
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("separator");

    QTest::newRow("open") << 0 << 0 << "Open ELF file" << QKeySequence(Qt::CTRL | Qt::Key_O) << false;
    QTest::newRow("close") << 0 << 1 << "Fermer le fichier" << QKeySequence(Qt::CTRL | Qt::Key_W)
                           << false;
    QTest::newRow("separator") << 0 << 2 << "" << QKeySequence() << true;
    QTest::newRow("quit") << 0 << 3 << "Quitter" << QKeySequence(Qt::CTRL | Qt::Key_Q) << false;
    QTest::newRow("about") << 1 << 0 << "A propos" << QKeySequence() << false;
}

void TestShellWindow::menuEntries()
{
    QFETCH(int, menu);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, separator);

    MainWindow window;
    const QList<QAction*> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    const QList<QAction*> entries = menus[menu]->menu()->actions();
    QCOMPARE(entries.size(), menu == 0 ? 4 : 1);
    QAction* entry = entries[position];
    QCOMPARE(entry->isSeparator(), separator);
    QCOMPARE(entry->text(), text);
    QCOMPARE(entry->shortcut(), shortcut);
}

void TestShellWindow::aboutDialogContent()
{
    MainWindow window;
    ModalScript script;
    AboutSeen seen;
    script.then(readAboutAndClose(&seen));
    findAction(window, QStringLiteral("A propos"))->trigger();

    QVERIFY(dynamic_cast<DialogAbout*>(seen.dialog));
    QVERIFY(seen.modal);
    QCOMPARE(seen.title, QStringLiteral("About Quarnel"));
    QCOMPARE(seen.labels, QStringList({"Quarnel 0.1.1", "Based on Qt " QT_VERSION_STR,
                                       "Quarnel developers", "Licensed under GPL-3.0-or-later",
                                       "See the project's page for more information."}));
    QCOMPARE(seen.titlePointSize, 15);
    QCOMPARE(seen.titleWeight, int(QFont::Bold));
    QCOMPARE(seen.buttonText, QStringLiteral("Close"));
    QVERIFY(!seen.dialog->isVisible());
    QVERIFY(script.unexpected.isEmpty());
}

// The dialog is built once: a second showing must be the same object with the
// same content, not a fresh or emptied one.
void TestShellWindow::aboutDialogIsReused()
{
    MainWindow window;
    ModalScript script;
    AboutSeen first;
    AboutSeen second;
    script.then(readAboutAndClose(&first));
    script.then(readAboutAndClose(&second));
    QAction* about = findAction(window, QStringLiteral("A propos"));
    about->trigger();
    about->trigger();

    QCOMPARE(script.pending(), 0);
    QVERIFY(first.dialog);
    QCOMPARE(second.dialog, first.dialog);
    QCOMPARE(second.labels, first.labels);
    QVERIFY(!window.getHandleProject()->projectOpened());
}

void TestShellWindow::ctrlOShowsFileDialog()
{
    MainWindow window;
    showActive(window);
    ModalScript script;
    SeenModal dialog;
    script.then(rejectDialog(&dialog));
    QTest::keySequence(&window, QKeySequence(QStringLiteral("ctrl+O")));

    QVERIFY(dialog.seen);
    QCOMPARE(dialog.className, QStringLiteral("QFileDialog"));
    QCOMPARE(dialog.title, QStringLiteral("Open binary file"));
    QCOMPARE(dialog.nameFilters, QStringList({"File (*)"}));
    QCOMPARE(dialog.fileMode, int(QFileDialog::ExistingFile));
    QVERIFY(script.unexpected.isEmpty());
    QVERIFY(!window.getHandleProject()->projectOpened());
}

void TestShellWindow::ctrlWClosesOpenFile()
{
    MainWindow window;
    showActive(window);
    openDirectly(window, fixturePath("pie"));
    QVERIFY(window.getHandleProject()->projectOpened());
    QCOMPARE(window.getCentralWidget()->subWindowList().size(), 3);

    QTest::keySequence(&window, QKeySequence(QStringLiteral("ctrl+W")));
    QVERIFY(!window.getHandleProject()->projectOpened());
    QVERIFY(window.getCentralWidget()->subWindowList().isEmpty());
}

// The window manager's close ends the run without "Quitter": destroying the
// window must then release each sub-window once, not once by the area and
// again by the project handler.
void TestShellWindow::windowClosedWithFileOpen()
{
    auto* window = new MainWindow();
    showActive(*window);
    openDirectly(*window, fixturePath("pie"));
    QList<QPointer<QMdiSubWindow>> subWindows;
    for (QMdiSubWindow* sub : window->getCentralWidget()->subWindowList())
        subWindows << sub;
    QCOMPARE(subWindows.size(), 3);

    QVERIFY(window->close());
    delete window;
    for (const QPointer<QMdiSubWindow>& sub : subWindows)
        QVERIFY(sub.isNull());
}

// Runs the event loop, so it stays the last test of this program.
void TestShellWindow::ctrlQClosesFileAndQuits()
{
    MainWindow window;
    showActive(window);
    openDirectly(window, fixturePath("pie"));
    QVERIFY(window.getHandleProject()->projectOpened());

    QTimer::singleShot(0, &window, [&window] {
        QTest::keySequence(&window, QKeySequence(QStringLiteral("ctrl+Q")));
    });
    // Ends the loop should the shortcut not quit; the checks below then fail.
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(10000);
    const int result = QApplication::exec();
    safety.stop();

    QCOMPARE(result, 0);
    QVERIFY(!window.getHandleProject()->projectOpened());
    QVERIFY(window.getCentralWidget()->subWindowList().isEmpty());
}

QTEST_MAIN(TestShellWindow)
#include "test_shell_window.moc"
