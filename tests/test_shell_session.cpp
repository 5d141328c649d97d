// What one session leaves for the next (the window's place and state, the panes
// of an open file, the file dialog's directory, the recent files), and files
// dropped onto the window. Each window's destruction ends a session, as the end
// of the run does; the next window built is the restart.
#include "test_shell_support.h"
#include "testsupport.h"

#include "centralwidget.h"
#include "handleproject.h"
#include "recentfiles.h"
#include "sessionsettings.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTabBar>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

const QStringList openTabs = {"Disassembly", "Hex dump", "Logical view"};
const QString closeFirst = QStringLiteral("A file is open, you should close the file first");

void showExposed(MainWindow& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

QStringList tabTitles(MainWindow& window)
{
    QStringList titles;
    for (QMdiSubWindow* sub : window.getCentralWidget()->subWindowList())
        titles << sub->windowTitle();
    return titles;
}

QString currentTab(MainWindow& window)
{
    QMdiSubWindow* current = window.getCentralWidget()->currentSubWindow();
    return current ? current->windowTitle() : QString();
}

QMdiSubWindow* subWindow(MainWindow& window, const QString& title)
{
    for (QMdiSubWindow* sub : window.getCentralWidget()->subWindowList()) {
        if (sub->windowTitle() == title)
            return sub;
    }
    return nullptr;
}

QSplitter* disassemblySplitter(MainWindow& window)
{
    QMdiSubWindow* disassembly = subWindow(window, QStringLiteral("Disassembly"));
    return disassembly ? disassembly->findChild<QSplitter*>() : nullptr;
}

QMenu* recentMenu(MainWindow& window)
{
    QAction* entry = findAction(window, QStringLiteral("Recent files"));
    return entry ? entry->menu() : nullptr;
}

// The entries of "Recent files" as the menu shows them: a separator as "-", a
// disabled entry marked so.
QStringList shownRecentEntries(MainWindow& window)
{
    QMenu* menu = recentMenu(window);
    if (!menu)
        return {QStringLiteral("no Recent files menu")};
    menu->popup(QPoint(0, 0));
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else
            entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    menu->hide();
    return entries;
}

QAction* recentEntry(MainWindow& window, const QString& text)
{
    QMenu* menu = recentMenu(window);
    if (!menu)
        return nullptr;
    menu->popup(QPoint(0, 0));
    menu->hide();
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Drags data over the window and drops it there, as the window system hands
// them to the window; returns whether the window took the drop.
bool dropOnto(MainWindow& window, const QMimeData* data)
{
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

} // namespace

class TestShellSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fittedIntoTheScreen_data();
    void fittedIntoTheScreen();
    void restartRestoresTheWindow_data();
    void restartRestoresTheWindow();
    void restartRestoresThePanes_data();
    void restartRestoresThePanes();
    void fileDialogStartsInTheLastDirectory();
    void recentFilesKeepOrderAndCap_data();
    void recentFilesKeepOrderAndCap();
    void recentFilesShowMissingOnesAndClear();
    void recentEntryGoesThroughTheIntake_data();
    void recentEntryGoesThroughTheIntake();
    void droppedFileOpens();
    void dropRefused_data();
    void dropRefused();
    void leaveWindowOnLargeScreen();
    void windowComesBackInsideSmallScreen();
};

void TestShellSession::initTestCase()
{
    SessionSettings::startSession();
}

// Each test starts a first session, but for the one that meets what the run
// before it left.
void TestShellSession::init()
{
    if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("windowComesBackInsideSmallScreen"))
        QSettings().clear();
}

void TestShellSession::fittedIntoTheScreen_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("fitted");
    const QRect small(0, 0, 1366, 768);
    QTest::newRow("inside stays") << QRect(100, 50, 800, 600) << small << QRect(100, 50, 800, 600);
    QTest::newRow("too big everywhere") << QRect(300, 200, 2400, 1300) << small << small;
    QTest::newRow("past the right and bottom edges")
        << QRect(1000, 600, 800, 600) << small << QRect(566, 168, 800, 600);
    QTest::newRow("above and left of the screen") << QRect(-500, -40, 800, 600) << small << QRect(0, 0, 800, 600);
    QTest::newRow("second screen to the right")
        << QRect(100, 100, 800, 600) << QRect(1920, 0, 1366, 768) << QRect(1920, 100, 800, 600);
}

void TestShellSession::fittedIntoTheScreen()
{
    QFETCH(QRect, window);
    QFETCH(QRect, screen);
    QFETCH(QRect, fitted);
    QCOMPARE(SessionSettings::fittedInto(window, screen), fitted);
}

void TestShellSession::restartRestoresTheWindow_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << QRect(120, 90, 1700, 900) << false;
    QTest::newRow("maximized") << QRect(200, 100, 1600, 800) << true;
}

// The maximized window keeps, and gets back, the size it goes back to.
void TestShellSession::restartRestoresTheWindow()
{
    QFETCH(QRect, geometry);
    QFETCH(bool, maximized);
    {
        MainWindow first;
        first.setWindowState(Qt::WindowNoState);
        first.setGeometry(geometry);
        showExposed(first);
        QCOMPARE(first.geometry(), geometry);
        if (maximized)
            first.showMaximized();
        QTRY_COMPARE(first.isMaximized(), maximized);
    }
    MainWindow second;
    showExposed(second);
    QCOMPARE(second.isMaximized(), maximized);
    QCOMPARE(second.normalGeometry(), geometry);
    if (!maximized)
        QCOMPARE(second.geometry(), geometry);
}

void TestShellSession::restartRestoresThePanes_data()
{
    QTest::addColumn<QString>("tab");
    for (const QString& tab : openTabs)
        QTest::newRow(qPrintable(tab)) << tab;
}

// Each tab, and the Disassembly's tree made wider: the file's windows close
// with the window, which makes another tab current on the way; what was
// current before comes back.
void TestShellSession::restartRestoresThePanes()
{
    QFETCH(QString, tab);
    OpenTemporaryDir dir;
    const QString path = dir.write("program", readFixture("pie"));
    int treeWidth = 0;
    {
        MainWindow first;
        showExposed(first);
        first.getHandleProject()->handleOpenPath(path);
        QCOMPARE(currentTab(first), QStringLiteral("Hex dump"));
        first.getCentralWidget()->setActiveSubWindow(subWindow(first, QStringLiteral("Disassembly")));
        QSplitter* splitter = disassemblySplitter(first);
        QVERIFY(splitter);
        const QList<int> before = splitter->sizes();
        splitter->setSizes({before[0] + 230, before[1] - 230});
        QCoreApplication::processEvents();
        treeWidth = splitter->sizes().first();
        QCOMPARE(treeWidth, before[0] + 230);
        first.getCentralWidget()->setActiveSubWindow(subWindow(first, tab));
    }
    MainWindow second;
    showExposed(second);
    QCOMPARE(currentTab(second), QString());
    second.getHandleProject()->handleOpenPath(path);
    QCOMPARE(tabTitles(second), openTabs);
    QCOMPARE(currentTab(second), tab);
    second.getCentralWidget()->setActiveSubWindow(subWindow(second, QStringLiteral("Disassembly")));
    QCoreApplication::processEvents();
    QCOMPARE(disassemblySplitter(second)->sizes().first(), treeWidth);
}

// A directory removed since is not offered again.
void TestShellSession::fileDialogStartsInTheLastDirectory()
{
    auto dir = std::make_unique<OpenTemporaryDir>();
    const QString chosenDirectory = dir->path();
    {
        MainWindow first;
        ModalScript script;
        openThroughMenu(first, script, dir->write("program", readFixture("pie")));
        QCOMPARE(script.unexpected, QStringList());
        QVERIFY(first.getHandleProject()->projectOpened());
    }
    QStringList startDirectories;
    const auto readStart = [&startDirectories](QWidget* widget) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget))
            startDirectories << dialog->directory().absolutePath();
        rejectDialog()(widget);
    };
    MainWindow second;
    ModalScript script;
    script.then(readStart);
    findAction(second, QStringLiteral("Open ELF file"))->trigger();
    dir.reset();
    script.then(readStart);
    findAction(second, QStringLiteral("Open ELF file"))->trigger();

    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(startDirectories.size(), 2);
    QCOMPARE(startDirectories[0], chosenDirectory);
    QVERIFY(startDirectories[1] != chosenDirectory);
}

void TestShellSession::recentFilesKeepOrderAndCap_data()
{
    QTest::addColumn<QList<int>>("opened");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("newest first") << QList<int>{0, 1, 2} << QList<int>{2, 1, 0};
    QTest::newRow("opened again, it moves first, once") << QList<int>{0, 1, 2, 1} << QList<int>{1, 2, 0};
    QTest::newRow("ten at most") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}
                                 << QList<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
}

// The list is kept from one session to the next; a file refused by the
// intake is not a recent file.
void TestShellSession::recentFilesKeepOrderAndCap()
{
    QFETCH(QList<int>, opened);
    QFETCH(QList<int>, shown);
    OpenTemporaryDir dir;
    const QByteArray pie = readFixture("pie");
    const QString refused = dir.write("text", "not an ELF file");
    {
        MainWindow first;
        ModalScript script;
        for (const int file : opened) {
            first.getHandleProject()->handleOpenPath(dir.write(QStringLiteral("file%1").arg(file), pie));
            QVERIFY(first.getHandleProject()->projectOpened());
            findAction(first, QStringLiteral("Fermer le fichier"))->trigger();
        }
        script.then(clickButton(QMessageBox::Ok));
        first.getHandleProject()->handleOpenPath(refused);
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.unexpected, QStringList());
    }
    QStringList expected;
    for (const int file : shown)
        expected << dir.path() + QStringLiteral("/file%1").arg(file);
    expected << QStringLiteral("-") << QStringLiteral("Clear");
    MainWindow second;
    QCOMPARE(shownRecentEntries(second), expected);
}

// A file removed since it was opened stays in the list, disabled, and the
// menu says so each time it shows; "Clear" empties the list.
void TestShellSession::recentFilesShowMissingOnesAndClear()
{
    OpenTemporaryDir dir;
    MainWindow window;
    const QString kept = dir.write("kept", readFixture("pie"));
    const QString removed = dir.write("removed", readFixture("pie"));
    QString withAmpersand = dir.write("a&b", readFixture("pie"));
    for (const QString& path : {kept, removed, withAmpersand}) {
        window.getHandleProject()->handleOpenPath(path);
        window.getHandleProject()->handleCloseFile();
    }
    const QString ampersandText = QString(withAmpersand).replace(QLatin1Char('&'), QStringLiteral("&&"));
    QCOMPARE(shownRecentEntries(window), QStringList({ampersandText, removed, kept, "-", "Clear"}));
    QVERIFY(QFile::remove(removed));
    QCOMPARE(shownRecentEntries(window),
             QStringList({ampersandText, removed + QStringLiteral(" (disabled)"), kept, "-", "Clear"}));

    recentEntry(window, QStringLiteral("Clear"))->trigger();
    QCOMPARE(shownRecentEntries(window), QStringList({"Clear (disabled)"}));
    MainWindow restarted;
    QCOMPARE(shownRecentEntries(restarted), QStringList({"Clear (disabled)"}));
}

void TestShellSession::recentEntryGoesThroughTheIntake_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("opened");
    QTest::newRow("no file open") << "no file open" << "" << true;
    QTest::newRow("a file is open") << "a file is open" << closeFirst << false;
    QTest::newRow("read-only, opened") << "read-only, yes" << "The file is in read-only. Wish you to open it ?"
                                       << true;
    QTest::newRow("read-only, not opened") << "read-only, no" << "The file is in read-only. Wish you to open it ?"
                                           << false;
    QTest::newRow("not an ELF file") << "not an ELF file" << "The file specified is not recognized" << false;
}

// An entry asks and refuses as "Open ELF file" does, with the same boxes.
void TestShellSession::recentEntryGoesThroughTheIntake()
{
    QFETCH(QString, situation);
    QFETCH(QString, box);
    QFETCH(bool, opened);
    OpenTemporaryDir dir;
    const bool readOnly = situation.startsWith(QLatin1String("read-only"));
    const QString path = situation == QLatin1String("not an ELF file")
        ? dir.write("chosen", "not an ELF file")
        : dir.write("chosen", readFixture("pie"),
                    readOnly ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    RecentFiles::add(path);
    const QString other = dir.write("other", readFixture("libshared.so"));
    MainWindow window;
    if (situation == QLatin1String("a file is open"))
        window.getHandleProject()->handleOpenPath(other);
    QAction* entry = recentEntry(window, path);
    QVERIFY(entry);
    QVERIFY(entry->isEnabled());

    ModalScript script;
    SeenModal seen;
    if (!box.isEmpty())
        script.then(clickButton(situation == QLatin1String("read-only, no") ? QMessageBox::No
                                    : situation == QLatin1String("read-only, yes") ? QMessageBox::Yes
                                    : situation == QLatin1String("a file is open") ? QMessageBox::Cancel
                                                                                   : QMessageBox::Ok,
                                &seen));
    {
        std::optional<UnprivilegedFileAccess> unprivileged;
        if (readOnly)
            unprivileged.emplace();
        entry->trigger();
    }

    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.pending(), 0);
    QCOMPARE(seen.text, box);
    const bool fileOpen = opened || situation == QLatin1String("a file is open");
    QCOMPARE(window.getHandleProject()->projectOpened(), fileOpen);
    QCOMPARE(tabTitles(window), fileOpen ? openTabs : QStringList());
    QCOMPARE(window.windowTitle(), opened ? QStringLiteral("chosen \u2014 Quarnel")
                                   : fileOpen ? QStringLiteral("other \u2014 Quarnel")
                                              : QStringLiteral("Quarnel"));
}

void TestShellSession::droppedFileOpens()
{
    OpenTemporaryDir dir;
    const QString path = dir.write("dropped", readFixture("pie"));
    MainWindow window;
    showExposed(window);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    ModalScript script;
    QVERIFY(dropOnto(window, &data));

    QTRY_VERIFY(window.getHandleProject()->projectOpened());
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(tabTitles(window), openTabs);
    QCOMPARE(window.windowTitle(), QStringLiteral("dropped \u2014 Quarnel"));
    QCOMPARE(RecentFiles::paths(), QStringList{path});
    // The path stays on every tab whichever is current.
    window.getCentralWidget()->setActiveSubWindow(subWindow(window, QStringLiteral("Logical view")));
    QCoreApplication::processEvents();
    const QTabBar* tabs = window.getCentralWidget()->findChild<QTabBar*>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->tabToolTip(i), path);
}

void TestShellSession::dropRefused_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("box");
    QTest::newRow("two files") << "two files" << "Drop one file at a time: 2 were dropped";
    QTest::newRow("text") << "text" << "Only a file can be dropped here";
    QTest::newRow("a web address") << "a web address" << "Only a file can be dropped here";
    QTest::newRow("a directory") << "a directory" << "%1 is a directory, not a regular file";
    QTest::newRow("not an ELF file") << "not an ELF file" << "The file specified is not recognized";
    QTest::newRow("while a file is open") << "while a file is open" << closeFirst;
}

// Every drop is taken and what cannot be opened is said in a box; only the
// file open before stays open.
void TestShellSession::dropRefused()
{
    QFETCH(QString, dropped);
    QFETCH(QString, box);
    OpenTemporaryDir dir;
    const QString pie = dir.write("program", readFixture("pie"));
    QMimeData data;
    if (dropped == QLatin1String("two files"))
        data.setUrls({QUrl::fromLocalFile(pie), QUrl::fromLocalFile(dir.write("second", readFixture("pie")))});
    else if (dropped == QLatin1String("text"))
        data.setText(QStringLiteral("some text"));
    else if (dropped == QLatin1String("a web address"))
        data.setUrls({QUrl(QStringLiteral("https://example.org/program"))});
    else if (dropped == QLatin1String("a directory"))
        data.setUrls({QUrl::fromLocalFile(dir.path())});
    else if (dropped == QLatin1String("not an ELF file"))
        data.setUrls({QUrl::fromLocalFile(dir.write("text", "not an ELF file"))});
    else
        data.setUrls({QUrl::fromLocalFile(dir.write("another", readFixture("libshared.so")))});
    MainWindow window;
    showExposed(window);
    const bool openBefore = dropped == QLatin1String("while a file is open");
    if (openBefore)
        window.getHandleProject()->handleOpenPath(pie);

    ModalScript script;
    SeenModal seen;
    script.then(clickButton(openBefore ? QMessageBox::Cancel : QMessageBox::Ok, &seen));
    QVERIFY(dropOnto(window, &data));
    QTRY_VERIFY(seen.seen);

    QCOMPARE(seen.text, box.contains(QLatin1String("%1")) ? box.arg(QFileInfo(dir.path()).fileName()) : box);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(window.getHandleProject()->projectOpened(), openBefore);
    QCOMPARE(window.windowTitle(), openBefore ? QStringLiteral("program \u2014 Quarnel") : QStringLiteral("Quarnel"));
    QCOMPARE(RecentFiles::paths(), openBefore ? QStringList{pie} : QStringList());
}

// Run by shell_session_large_screen, before shell_session_small_screen: a
// window left on a large screen, larger than a small one allows.
void TestShellSession::leaveWindowOnLargeScreen()
{
    MainWindow window;
    window.setWindowState(Qt::WindowNoState);
    window.setGeometry(QRect(300, 200, 2000, 1100));
    showExposed(window);
    QCOMPARE(window.screen()->availableGeometry().size(), QSize(2560, 1440));
    QCOMPARE(window.geometry(), QRect(300, 200, 2000, 1100));
}

// Run by shell_session_small_screen, after shell_session_large_screen; run
// alone it has no window to meet.
void TestShellSession::windowComesBackInsideSmallScreen()
{
    if (qEnvironmentVariable("QUARNEL_SCREEN") != QLatin1String("1366x768"))
        QSKIP("meets the window left on the large screen by shell_session_large_screen");
    MainWindow window;
    showExposed(window);
    const QRect available = window.screen()->availableGeometry();
    QCOMPARE(available.size(), QSize(1366, 768));
    QVERIFY(!window.isMaximized());
    QCOMPARE(window.frameGeometry(), available);
}

QTEST_MAIN(TestShellSession)
#include "test_shell_session.moc"
