// The main window, its menus and shortcuts, and the About dialog.
#include "test_shell_support.h"
#include "testsupport.h"

#include "centralwidget.h"
#include "dialogabout.h"
#include "handleproject.h"

#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Hands the file straight to the project handler, so no file dialog appears and no ModalScript
// answer is needed. The QFile lives until this call returns. A failed QVERIFY in a helper leaves
// the helper, not the test that called it, so callers such as goTo check projectOpened()
// themselves.
void openDirectly(MainWindow& window, const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    window.getHandleProject()->handleOpenFile(file);
}

// Qt reports no focus widget while none of its windows is active, and pressKeys sends to that
// widget. This therefore has to run before goTo or pressKeys.
void showActive(MainWindow& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Where a shortcut is pressed: no file open, or a file open with one tab made
// current by a click on it, as a person does; "Disassembly, find bar" has the
// focus in the disassembly's find bar.
const char* const noFile = "no file";
// This is not a tab title: goTo must recognise it before it falls through to clickTab, which would
// find no tab of that name.
const char* const findBarPlace = "Disassembly, find bar";
// Apart from noFile and findBarPlace, the entries serve as exact tab titles for clickTab. A tab
// renamed in the program must be renamed here too.
const char* const places[] = {noFile, "Disassembly", "Hex dump", "Logical view", findBarPlace};

// Falls back to the window when nothing has the focus, as may happen with no file open, since the
// key events need a widget to go to.
QWidget* focusTarget(MainWindow& window)
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : &window;
}

// The keys go to the focused widget rather than to the window, so a shortcut or key handler closer
// to the focus gets its chance to take them, which is what fileShortcuts looks for.
void pressKeys(MainWindow& window, const QString& keys)
{
    QTest::keySequence(focusTarget(window), QKeySequence(keys));
}

void clickTab(MainWindow& window, const QString& title)
{
    QTabBar* bar = window.getCentralWidget()->findChild<QTabBar*>();
    QVERIFY(bar);
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == title) {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
            // Lets events posted by the click be handled before the active sub-window is compared.
            QCoreApplication::processEvents();
            QCOMPARE(window.getCentralWidget()->activeSubWindow()->windowTitle(), title);
            return;
        }
    }
    // Without this a missing tab would go unnoticed and the keys would be pressed in whichever tab
    // happened to be current.
    QFAIL(qPrintable(QStringLiteral("no tab ") + title));
}

void goTo(MainWindow& window, const QString& place)
{
    if (place == QLatin1String(noFile))
        return;
    openDirectly(window, fixturePath("pie"));
    QVERIFY(window.getHandleProject()->projectOpened());
    // The find bar is reached in two steps: the Disassembly tab is made current, then ctrl+F is
    // pressed there. The cast gives null for a missing focus widget as well as for one of another
    // class, so the check proves that a line edit has the focus.
    if (place == QLatin1String(findBarPlace)) {
        clickTab(window, QStringLiteral("Disassembly"));
        pressKeys(window, QStringLiteral("ctrl+F"));
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        return;
    }
    clickTab(window, place);
}

// The About dialog's content, read while it is shown.
struct AboutSeen
{
    // Used after the dialog has closed, to compare two showings and to ask for its visibility, so
    // the dialog object has to outlive its showing.
    QDialog* dialog = nullptr;
    QString title;
    QStringList labels;
    int titlePointSize = 0;
    int titleWeight = 0;
    QString buttonText;
    bool modal = false;
};

// Returns the answer that a ModalScript gives to the shown dialog. It keeps the pointer, so seen
// must stay alive until the dialog has been answered.
ModalScript::Answer readAboutAndClose(AboutSeen* seen)
{
    return [seen](QWidget* widget) {
        seen->dialog = qobject_cast<QDialog*>(widget);
        seen->title = widget->windowTitle();
        // Asks for both the widget's own modal flag and its being the modal widget now in force.
        seen->modal = QApplication::activeModalWidget() == widget && widget->isModal();
        QLayout* layout = widget->layout();
        QPushButton* close = nullptr;
        for (int i = 0; layout && i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QLabel* label = qobject_cast<QLabel*>(item->widget())) {
                // The list is still empty at the first label, so the title's font is taken from
                // that one and later labels add their text alone.
                if (seen->labels.isEmpty()) {
                    seen->titlePointSize = label->font().pointSize();
                    seen->titleWeight = label->font().weight();
                }
                seen->labels << label->text();
            }
            // The button is looked for one layout deeper than the labels. Once one is found, later
            // nested layouts are skipped.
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
            // Closes the dialog even when no button was found, so that the modal loop ends and the
            // test can go on; buttonText then stays empty and its comparison fails.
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
    void fileShortcuts_data();
    void fileShortcuts();
    void exportNeedsAnOpenFile();
    void windowClosedWithFileOpen();
    void windowFitsTheScreen();
    void quitShortcut_data();
    void quitShortcut();
};

void TestShellWindow::windowFrame()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Quarnel"));
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    QCOMPARE(window.minimumSize(), QSize(1500, 700).boundedTo(window.screen()->availableSize() - frame));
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
    // Passes whether the area has no tab bar yet or one without tabs.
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
    QTest::newRow("recent files") << 0 << 1 << "Recent files" << QKeySequence() << false;
    QTest::newRow("close") << 0 << 2 << "Fermer le fichier" << QKeySequence(Qt::CTRL | Qt::Key_W)
                           << false;
    QTest::newRow("export") << 0 << 3 << "Export listing…" << QKeySequence() << false;
    QTest::newRow("separator") << 0 << 4 << "" << QKeySequence() << true;
    QTest::newRow("quit") << 0 << 5 << "Quitter" << QKeySequence(Qt::CTRL | Qt::Key_Q) << false;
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
    QCOMPARE(entries.size(), menu == 0 ? 6 : 1);
    QAction* entry = entries[position];
    QCOMPARE(entry->isSeparator(), separator);
    QCOMPARE(entry->menu() != nullptr, text == QLatin1String("Recent files"));
    QCOMPARE(entry->text(), text);
    QCOMPARE(entry->shortcut(), shortcut);
}

void TestShellWindow::aboutDialogContent()
{
    MainWindow window;
    ModalScript script;
    AboutSeen seen;
    // The answer is queued before the trigger, because a modal dialog holds trigger() until it is
    // closed.
    script.then(readAboutAndClose(&seen));
    findAction(window, QStringLiteral("A propos"))->trigger();

    // Also fails if no dialog was shown, since the cast of null is null; the visibility check
    // further down can then rely on the pointer.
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
    // Two null pointers would compare equal, so the first showing must be proved before the two
    // are compared.
    QVERIFY(first.dialog);
    QCOMPARE(second.dialog, first.dialog);
    QCOMPARE(second.labels, first.labels);
    QVERIFY(!window.getHandleProject()->projectOpened());
}

void TestShellWindow::fileShortcuts_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("modal");
    QTest::addColumn<bool>("openAfter");
    for (const char* place : places) {
        // Compares pointers, which works because places holds noFile itself. In goTo the name has
        // passed through a QString, so there the text is compared.
        const bool open = place != noFile;
        QTest::addRow("%s, ctrl+O", place)
            << place << "ctrl+O"
            << (open ? "QMessageBox: A file is open, you should close the file first" : "QFileDialog: ") << open;
        // Closing expects no dialog and no open file afterwards, also where no file was open to
        // begin with.
        QTest::addRow("%s, ctrl+W", place) << place << "ctrl+W" << "" << false;
    }
}

// The File menu's shortcuts do what the menu says from every tab: no
// shortcut of a sub-window or of the widget with the focus may take the
// keys, nor make them ambiguous so that nothing happens.
void TestShellWindow::fileShortcuts()
{
    QFETCH(QString, place);
    QFETCH(QString, keys);
    QFETCH(QString, modal);
    QFETCH(bool, openAfter);
    MainWindow window;
    showActive(window);
    goTo(window, place);

    ModalScript script;
    SeenModal seen;
    // An answer is queued just for the rows that expect a dialog; for ctrl+W, script.unexpected
    // has to stay empty without one.
    if (!modal.isEmpty())
        script.then(rejectDialog(&seen));
    pressKeys(window, keys);
    // With no dialog seen this compares a null QString to the empty column, which Qt treats as
    // equal.
    QCOMPARE(seen.seen ? seen.className + QStringLiteral(": ") + seen.text : QString(), modal);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(window.getHandleProject()->projectOpened(), openAfter);
    QCOMPARE(window.getCentralWidget()->subWindowList().size(), openAfter ? 3 : 0);
    if (keys == QLatin1String("ctrl+O") && !openAfter) {
        QCOMPARE(seen.title, QStringLiteral("Open binary file"));
        QCOMPARE(seen.nameFilters, QStringList({"File (*)"}));
        QCOMPARE(seen.fileMode, int(QFileDialog::ExistingFile));
    }
}

// "Export listing…" writes the open file's listing: it is disabled before a
// file opens, after one is closed and after an open that is refused.
void TestShellWindow::exportNeedsAnOpenFile()
{
    MainWindow window;
    showActive(window);
    QAction* exportListing = findAction(window, QStringLiteral("Export listing…"));
    QVERIFY(exportListing);
    QVERIFY(!exportListing->isEnabled());
    openDirectly(window, fixturePath("pie"));
    QVERIFY(window.getHandleProject()->projectOpened());
    QVERIFY(exportListing->isEnabled());
    window.getHandleProject()->handleCloseFile();
    QVERIFY(!exportListing->isEnabled());

    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not an ELF file\n") > 0);
    text.close();
    ModalScript script;
    SeenModal seen;
    script.then(rejectDialog(&seen));
    openDirectly(window, text.fileName());
    QVERIFY(seen.seen);
    QVERIFY(!window.getHandleProject()->projectOpened());
    QVERIFY(!exportListing->isEnabled());
}

// The window manager's close ends the run without "Quitter": destroying the
// window must then release each sub-window once, not once by the area and
// again by the project handler.
void TestShellWindow::windowClosedWithFileOpen()
{
    // Built on the heap so that the test chooses when it is destroyed and can look at the
    // sub-windows afterwards.
    auto* window = new MainWindow();
    showActive(*window);
    openDirectly(*window, fixturePath("pie"));
    // A QPointer turns null when its object is destroyed, so it can still be asked after the
    // delete, where a plain pointer would dangle.
    QList<QPointer<QMdiSubWindow>> subWindows;
    for (QMdiSubWindow* sub : window->getCentralWidget()->subWindowList())
        subWindows << sub;
    // Without this count an empty list would let the final loop pass with nothing checked.
    QCOMPARE(subWindows.size(), 3);

    QVERIFY(window->close());
    delete window;
    for (const QPointer<QMdiSubWindow>& sub : subWindows)
        QVERIFY(sub.isNull());
}

void TestShellWindow::quitShortcut_data()
{
    QTest::addColumn<QString>("place");
    for (const char* place : places)
        QTest::newRow(place) << place;
}

// Each row runs the event loop until the shortcut quits it; the file is closed first.
void TestShellWindow::quitShortcut()
{
    QFETCH(QString, place);
    MainWindow window;
    showActive(window);
    goTo(window, place);

    // The zero timer fires once exec() is running. Pressed before that, the shortcut would have no
    // loop to quit.
    QTimer::singleShot(0, &window, [&window] { pressKeys(window, QStringLiteral("ctrl+Q")); });
    // Ends the loop should the shortcut not quit; the checks below then fail.
    QTimer safety;
    safety.setSingleShot(true);
    // Exit code 1 tells this way out from a normal quit, which returns 0. The limit is 10000 ms.
    connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(10000);
    const int result = QApplication::exec();
    safety.stop();

    QCOMPARE(result, 0);
    QVERIFY(!window.getHandleProject()->projectOpened());
    QVERIFY(window.getCentralWidget()->subWindowList().isEmpty());
}

// On a screen smaller than 1500x700 the window may be made as small as the
// screen, so that its scroll bars and buttons can be brought on screen. Run
// again on a screen of 1366x768 (QUARNEL_SCREEN names the size to expect).
void TestShellWindow::windowFitsTheScreen()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize available = window.screen()->availableSize();
    const QString expected = qEnvironmentVariable("QUARNEL_SCREEN");
    if (!expected.isEmpty())
        QCOMPARE(QStringLiteral("%1x%2").arg(available.width()).arg(available.height()), expected);
    // The window's frame fits on the screen too.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    QCOMPARE(window.minimumSize(),
             QSize(std::min(1500, available.width() - frame.width()), std::min(700, available.height() - frame.height())));
    QCOMPARE(MainWindow::minimumSizeFor(QSize(1366, 768)), QSize(1366, 700));
    QCOMPARE(MainWindow::minimumSizeFor(QSize(960, 540)), QSize(960, 540));
    QCOMPARE(MainWindow::minimumSizeFor(QSize(2560, 1440)), QSize(1500, 700));
    QVERIFY(window.statusBar()->isVisible());
}

// Creates the QApplication that widgets need before running the slots. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestShellWindow)
#include "test_shell_window.moc"
