// Reading a chosen file, refusing what is not a 64-bit ELF file, and the open and
// close workflow, driven through the "File" menu and the real file dialog.
#include "elfbuilder.h"
#include "test_shell_support.h"
#include "testsupport.h"
#include "testshard.h"

#include "centralwidget.h"
#include "fileinfo.h"
#include "handleproject.h"
#include "projectelf.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>

// While set, each read of a piece of a file (a megabyte or more) waits 100 ms
// first, so that an open is seen in its read phase. The intake reads on threads
// of its own, which no timer of the test could slow down; glibc's own pread
// does the reading.
namespace {
std::atomic<bool> slowPieceReads{false};
} // namespace

extern "C" ssize_t __pread64(int fd, void* buffer, size_t count, off_t offset);
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    if (count >= (1 << 20) && slowPieceReads.load())
        QThread::msleep(100);
    return __pread64(fd, buffer, count, offset);
}

namespace {

// The pie fixture with the bytes at offset replaced, or cut to length when
// replacement is empty; each refusal row changes one thing of a valid file.
QByteArray pieWith(int offset, const QByteArray& replacement, int length = -1)
{
    ElfImage pie(readFixture("pie"));
    if (length >= 0)
        pie.truncate(uint64_t(length));
    pie.setBytes(uint64_t(offset), replacement);
    return pie.bytes;
}

QStringList tabTitles(MainWindow& window)
{
    QStringList titles;
    for (QMdiSubWindow* sub : window.getCentralWidget()->subWindowList())
        titles << sub->windowTitle();
    return titles;
}

QString activeTab(MainWindow& window)
{
    QMdiSubWindow* active = window.getCentralWidget()->activeSubWindow();
    return active ? active->windowTitle() : QString();
}

const QStringList openTabs = {"Disassembly", "Hex dump", "Logical view"};

// The compiled program with 20 MB of code in place of its .text: four million
// instructions to decode, each unlike the others (add $imm32,%eax with
// another immediate), so that none is given back from what was decoded before.
QByteArray bigCodeFile()
{
    ElfImage image(readFixture("pie"));
    const int text = image.sectionIndex(".text");
    const int count = 4 << 20;
    QByteArray code;
    code.reserve(5 * count);
    for (quint32 i = 0; i < quint32(count); ++i) {
        const quint32 immediate = i * 2654435761u;
        code += char(0x05);
        code += QByteArray(reinterpret_cast<const char*>(&immediate), sizeof immediate);
    }
    image.setSection(text, &Elf64_Shdr::sh_offset, image.size());
    image.setSection(text, &Elf64_Shdr::sh_size, uint64_t(code.size()));
    image.bytes += code;
    return image.bytes;
}

// The compiled program followed by 44 MB of zeros: eleven pieces or more to read.
QByteArray bigFile()
{
    return readFixture("pie") + QByteArray(44 << 20, '\0');
}

// The progress dialog of the open, while it shows.
QDialog* shownProgressDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->findChild<QLabel*>(QStringLiteral("phase")))
            return dialog;
    }
    return nullptr;
}

// Whether this process holds a descriptor open on the file at path.
bool holdsDescriptorOn(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& entry : descriptors.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget() == target)
            return true;
    }
    return false;
}

// Records the override cursor each time a sub-window enters the area, which
// happens while the intake builds the windows of a parsed file.
class CursorWhileBuilding : public QObject
{
public:
    explicit CursorWhileBuilding(CentralWidget* area) { area->viewport()->installEventFilter(this); }
    QList<int> shapes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded
            && qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child()))
            shapes << overrideCursorShape();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestShellIntake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fileRecord_data();
    void fileRecord();
    void fileRecordOfNonAsciiName();
    void fileRecordOfMissingFile();
    void fileRecordOfUnreadableFile_data();
    void fileRecordOfUnreadableFile();
    void fileRecordKeepsBytesActuallyRead();
    void fileRecordReadsInPieces_data();
    void fileRecordReadsInPieces();

    void intake_data();
    void intake();
    void refusalWhenRecordCannotOpen();
    void openCloseCycle();
    void openWhileOpenAsksToCloseFirst_data();
    void openWhileOpenAsksToCloseFirst();
    void cancelledDialogChangesNothing();
    void readOnlyQuestion_data();
    void readOnlyQuestion();
    void unopenableFileNamesTheReason();
    void damagedFileOpensWithNotice();
    void waitCursorWhileBuildingWindows();
    void waitCursorKeepsOuterOverride_data();
    void waitCursorKeepsOuterOverride();
    void slowOpenCanBeCancelled_data();
    void slowOpenCanBeCancelled();
};

void TestShellIntake::initTestCase()
{
    // Some tests close the main window during an open; the application must outlive it.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestShellIntake::init()
{
    if (rowOfAnotherShard())
        QSKIP("run by another CTest entry of this program");
}

void TestShellIntake::fileRecord_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("type");

    QTest::newRow("empty") << "empty" << QByteArray() << FileInfo::TypeUnknown;
    QTest::newRow("one byte") << "one" << QByteArray("\x7F") << FileInfo::TypeUnknown;
    QTest::newRow("two bytes") << "two" << QByteArray("\x7F" "E") << FileInfo::TypeUnknown;
    QTest::newRow("three bytes") << "three" << QByteArray("\x7F" "EL") << FileInfo::TypeUnknown;
    QTest::newRow("signature alone") << "four" << QByteArray("\x7F" "ELF") << FileInfo::TypeElf;
    QTest::newRow("lower-case signature") << "lower" << QByteArray("\x7F" "elf\x02\x01\x01")
                                          << FileInfo::TypeUnknown;
    QTest::newRow("signature without 0x7F") << "noseven" << QByteArray("ELF\x7F")
                                            << FileInfo::TypeUnknown;
    QTest::newRow("text named like a library") << "libtext.so" << QByteArray("hello world\n")
                                               << FileInfo::TypeUnknown;
    QTest::newRow("compiled program") << "pie" << readFixture("pie") << FileInfo::TypeElf;
}

void TestShellIntake::fileRecord()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, type);

    OpenTemporaryDir dir;
    QFile file(dir.write(name, content));
    FileInfo record(file);

    QCOMPARE(record.getFileType(), type);
    QCOMPARE(record.getFilename(), name);
    QCOMPARE(record.getPath(), QFileInfo(dir.path()).absoluteFilePath());
    QCOMPARE(record.getSizeFile(), qint64(content.size()));
    QCOMPARE(record.getDataSize(), static_cast<unsigned long>(content.size()));
    QVERIFY(record.getRawData());
    QCOMPARE(QByteArray(record.getRawData(), int(record.getDataSize())), content);
}

// A Latin-1 conversion of the path would not find this file on a UTF-8 system.
void TestShellIntake::fileRecordOfNonAsciiName()
{
    OpenTemporaryDir dir;
    const QString name = QStringLiteral("donn\u00e9es-\u00e9lf-\u65e5\u672c");
    QFile file(dir.write(name, readFixture("nopie")));
    FileInfo record(file);

    QCOMPARE(record.getFilename(), name);
    QCOMPARE(record.getFileType(), FileInfo::TypeElf);
    QCOMPARE(QByteArray(record.getRawData(), int(record.getDataSize())), readFixture("nopie"));
}

void TestShellIntake::fileRecordOfMissingFile()
{
    OpenTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/absent"));
    FileInfo record(file);

    QCOMPARE(record.getFileType(), FileInfo::TypeUnknown);
    QVERIFY(!record.getRawData());
    QCOMPARE(record.getDataSize(), 0UL);
    QCOMPARE(record.getSizeFile(), qint64(0));
    QVERIFY(record.getFilename().isEmpty());
}

// Either the open or the read fails: no buffer is kept and the file is unknown.
void TestShellIntake::fileRecordOfUnreadableFile_data()
{
    QTest::addColumn<bool>("directory");
    QTest::newRow("no read permission") << false;
    QTest::newRow("directory, whose read fails") << true;
}

void TestShellIntake::fileRecordOfUnreadableFile()
{
    QFETCH(bool, directory);
    OpenTemporaryDir dir;
    const QString path = directory ? dir.path()
                                   : dir.write("locked", readFixture("pie"), QFile::Permissions());
    QFile file(path);
    QTest::ignoreMessage(QtDebugMsg, "Failed to read the file");
    UnprivilegedFileAccess unprivileged;
    FileInfo record(file);

    QCOMPARE(record.getFileType(), FileInfo::TypeUnknown);
    QVERIFY(!record.getRawData());
    QCOMPARE(record.getDataSize(), 0UL);
}

// A kernel attribute file reports a size of a whole page but holds a few bytes:
// the record must count what was read, not what the size promised.
void TestShellIntake::fileRecordKeepsBytesActuallyRead()
{
    const QString path = QStringLiteral("/sys/devices/system/cpu/online");
    QFile reference(path);
    if (!reference.open(QIODevice::ReadOnly))
        QSKIP("no kernel attribute file to read");
    const QByteArray content = reference.readAll();
    reference.close();

    QFile file(path);
    FileInfo record(file);
    QVERIFY(record.getSizeFile() > qint64(content.size()));
    QCOMPARE(record.getDataSize(), static_cast<unsigned long>(content.size()));
    QCOMPARE(QByteArray(record.getRawData(), int(record.getDataSize())), content);
}

// The file is read a piece at a time, each piece reported; a stop, even after
// the last piece, leaves a record without bytes and no descriptor open.
void TestShellIntake::fileRecordReadsInPieces_data()
{
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("read whole") << -1;
    QTest::newRow("stopped after the second piece") << 2;
    QTest::newRow("stopped after the last piece") << 12;
}

void TestShellIntake::fileRecordReadsInPieces()
{
    QFETCH(int, stopAfter);
    OpenTemporaryDir dir;
    const QByteArray content = bigFile();
    const QString path = dir.write("big", content);
    const uint64_t size = uint64_t(content.size());
    QList<uint64_t> reported;
    QFile file(path);
    FileInfo record(file, [&](uint64_t done, uint64_t total) {
        if (total != size)
            return false;
        reported << done;
        return reported.size() != stopAfter;
    });

    const int pieces = int((size + FileInfo::pieceBytes - 1) / FileInfo::pieceBytes);
    QCOMPARE(pieces, 12);
    QCOMPARE(reported.size(), stopAfter < 0 ? pieces : stopAfter);
    for (int i = 0; i + 1 < reported.size(); ++i)
        QCOMPARE(reported[i], uint64_t(i + 1) * FileInfo::pieceBytes);
    QVERIFY(!holdsDescriptorOn(path));
    QCOMPARE(record.readCancelled(), stopAfter >= 0);
    if (stopAfter >= 0) {
        QVERIFY(!record.getRawData());
        QCOMPARE(record.getDataSize(), 0UL);
        QCOMPARE(record.getFileType(), FileInfo::TypeUnknown);
        return;
    }
    QCOMPARE(reported.last(), size);
    QCOMPARE(record.getFileType(), FileInfo::TypeElf);
    QVERIFY(QByteArray::fromRawData(record.getRawData(), int(record.getDataSize())) == content);
}

// Each refusal row changes one thing of the valid program beside them. A refusal
// box must show without the wait cursor, and the next file must open at once.
void TestShellIntake::intake_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");

    const QString unknown = QStringLiteral("The file specified is not recognized");
    const int warning = QMessageBox::Warning;
    const int critical = QMessageBox::Critical;

    QTest::newRow("valid program") << readFixture("pie") << -1 << QString();
    QTest::newRow("empty file") << QByteArray() << warning << unknown;
    QTest::newRow("cut to 1 byte") << pieWith(0, {}, 1) << warning << unknown;
    QTest::newRow("cut to 2 bytes") << pieWith(0, {}, 2) << warning << unknown;
    QTest::newRow("cut to 3 bytes") << pieWith(0, {}, 3) << warning << unknown;
    QTest::newRow("text file") << QByteArray("#!/bin/sh\necho hello\n") << warning << unknown;
    QTest::newRow("lower-case elf") << pieWith(1, "elf") << warning << unknown;
    QTest::newRow("32-bit class") << pieWith(4, "\x01") << critical
                                  << QStringLiteral("Cannot read ELF 32 bits");
    QTest::newRow("cut after identification") << pieWith(0, {}, 16) << critical
                                              << QStringLiteral("Failed to read the file");
}

void TestShellIntake::intake()
{
    QFETCH(QByteArray, content);
    QFETCH(int, icon);
    QFETCH(QString, text);

    OpenTemporaryDir dir;
    MainWindow window;
    window.show();
    ModalScript script;
    SeenModal box;
    QList<ModalScript::Answer> answers;
    if (icon >= 0)
        answers << clickButton(QMessageBox::Ok, &box);
    openThroughMenu(window, script, dir.write("chosen", content), answers);

    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.pending(), 0);
    QCOMPARE(overrideCursorShape(), -1);
    HandleProject* handler = window.getHandleProject();
    if (icon < 0) {
        QVERIFY(handler->projectOpened());
        QCOMPARE(tabTitles(window), openTabs);
        return;
    }
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.cursorShape, -1);
    QVERIFY(!handler->projectOpened());
    QVERIFY(!handler->getProjectElf());
    QVERIFY(tabTitles(window).isEmpty());

    findAction(window, QStringLiteral("Fermer le fichier"))->trigger();
    QVERIFY(!handler->projectOpened());
    openThroughMenu(window, script, dir.write("next", readFixture("pie")));
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(handler->projectOpened());
    QCOMPARE(tabTitles(window), openTabs);
}

// The file opened through the menu is locked before the record opens it again:
// the record reports it on the debug output and the user gets the warning.
void TestShellIntake::refusalWhenRecordCannotOpen()
{
    OpenTemporaryDir dir;
    MainWindow window;
    QFile file(dir.write("locked", readFixture("pie")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.setPermissions(QFile::Permissions()));
    ModalScript script;
    SeenModal box;
    script.then(clickButton(QMessageBox::Ok, &box));
    QTest::ignoreMessage(QtDebugMsg, "Failed to read the file");
    {
        UnprivilegedFileAccess unprivileged;
        window.getHandleProject()->handleOpenFile(file);
    }

    QCOMPARE(box.icon, int(QMessageBox::Warning));
    QCOMPARE(box.text, QStringLiteral("The file specified is not recognized"));
    QCOMPARE(box.cursorShape, -1);
    QCOMPARE(overrideCursorShape(), -1);
    QVERIFY(!window.getHandleProject()->projectOpened());
}

void TestShellIntake::openCloseCycle()
{
    OpenTemporaryDir dir;
    const QString path = dir.write("program", readFixture("pie"));
    const QDateTime modified = QFileInfo(path).lastModified();
    MainWindow window;
    window.show();
    ModalScript script;
    HandleProject* handler = window.getHandleProject();
    QAction* close = findAction(window, QStringLiteral("Fermer le fichier"));

    openThroughMenu(window, script, path);
    QVERIFY(handler->projectOpened());
    QCOMPARE(tabTitles(window), openTabs);
    QCOMPARE(activeTab(window), QStringLiteral("Hex dump"));
    QCOMPARE(handler->getProjectElf()->getProjectName(), QStringLiteral("program"));
    QCOMPARE(window.windowTitle(), QStringLiteral("program \u2014 Quarnel"));
    const QTabBar* tabBar = window.getCentralWidget()->findChild<QTabBar*>();
    QVERIFY(tabBar);
    for (int i = 0; i < tabBar->count(); ++i)
        QCOMPARE(tabBar->tabToolTip(i), path);

    close->trigger();
    QCOMPARE(window.windowTitle(), QStringLiteral("Quarnel"));
    QVERIFY(!handler->projectOpened());
    QVERIFY(!handler->getProjectElf());
    QVERIFY(tabTitles(window).isEmpty());
    close->trigger();
    QVERIFY(!handler->projectOpened());

    openThroughMenu(window, script, path);
    QVERIFY(handler->projectOpened());
    QCOMPARE(tabTitles(window), openTabs);
    QCOMPARE(activeTab(window), QStringLiteral("Hex dump"));
    QCOMPARE(script.unexpected, QStringList());

    // Opened read-write twice, yet never written.
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QFile reread(path);
    QVERIFY(reread.open(QIODevice::ReadOnly));
    QCOMPARE(reread.readAll(), readFixture("pie"));
}

// The command stops at the question: no file dialog follows it, and the open
// project stays as it was.
// The menu asks before its file dialog; a caller that reaches the project handler
// directly with a second file gets the same refusal, and the open project, with
// its file record and model, stays as it was (a leak would show under the
// sanitizers).
void TestShellIntake::openWhileOpenAsksToCloseFirst_data()
{
    QTest::addColumn<bool>("throughMenu");
    QTest::newRow("through the menu") << true;
    QTest::newRow("straight to the project handler") << false;
}

void TestShellIntake::openWhileOpenAsksToCloseFirst()
{
    QFETCH(bool, throughMenu);
    OpenTemporaryDir dir;
    MainWindow window;
    ModalScript script;
    openThroughMenu(window, script, dir.write("program", readFixture("pie")));
    ProjectElf* project = window.getHandleProject()->getProjectElf();
    QVERIFY(project);
    FileInfo* fileInfo = project->getFileInfo();
    ElfData* data = project->getElfData();

    SeenModal question;
    script.then(clickButton(QMessageBox::Cancel, &question));
    if (throughMenu) {
        findAction(window, QStringLiteral("Open ELF file"))->trigger();
    } else {
        QFile second(dir.write("library", readFixture("libshared.so")));
        QVERIFY(second.open(QIODevice::ReadOnly));
        window.getHandleProject()->handleOpenFile(second);
    }

    QCOMPARE(question.icon, int(QMessageBox::Question));
    QCOMPARE(question.title, QStringLiteral("Open binary file"));
    QCOMPARE(question.text, QStringLiteral("A file is open, you should close the file first"));
    QCOMPARE(question.buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(window.getHandleProject()->getProjectElf(), project);
    QCOMPARE(project->getFileInfo(), fileInfo);
    QCOMPARE(project->getElfData(), data);
    QCOMPARE(fileInfo->getFilename(), QStringLiteral("program"));
    QCOMPARE(tabTitles(window), openTabs);
}

void TestShellIntake::cancelledDialogChangesNothing()
{
    MainWindow window;
    ModalScript script;
    script.then(rejectDialog());
    findAction(window, QStringLiteral("Open ELF file"))->trigger();

    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(!window.getHandleProject()->projectOpened());
    QVERIFY(tabTitles(window).isEmpty());
}

// The file has no write permission and the open runs without root's override,
// so the read-write attempt really fails and the question is really asked.
void TestShellIntake::readOnlyQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("yes opens it") << int(QMessageBox::Yes) << true;
    QTest::newRow("no opens nothing") << int(QMessageBox::No) << false;
}

void TestShellIntake::readOnlyQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, opened);

    OpenTemporaryDir dir;
    const QString path = dir.write("readonly", readFixture("pie"),
                                   QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    MainWindow window;
    ModalScript script;
    SeenModal question;
    {
        UnprivilegedFileAccess unprivileged;
        openThroughMenu(window, script, path,
                        {clickButton(QMessageBox::StandardButton(answer), &question)});
    }

    QCOMPARE(question.icon, int(QMessageBox::Question));
    QCOMPARE(question.title, QStringLiteral("Open binary file"));
    QCOMPARE(question.text, QStringLiteral("The file is in read-only. Wish you to open it ?"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(window.getHandleProject()->projectOpened(), opened);
    QCOMPARE(tabTitles(window), opened ? openTabs : QStringList());
}

// Root may read a file of mode 000, so the open runs as an unprivileged user. The
// box names the file and the system's reason; nothing opens, and the next file
// opens at once.
void TestShellIntake::unopenableFileNamesTheReason()
{
    OpenTemporaryDir dir;
    const QString path = dir.write("locked", readFixture("pie"), QFile::Permissions());
    MainWindow window;
    ModalScript script;
    SeenModal box;
    {
        UnprivilegedFileAccess unprivileged;
        openThroughMenu(window, script, path, {clickButton(QMessageBox::Ok, &box)});
    }

    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(box.icon, int(QMessageBox::Warning));
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.text, QStringLiteral("The file locked cannot be opened: Permission denied"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(overrideCursorShape(), -1);
    QVERIFY(!window.getHandleProject()->projectOpened());
    QVERIFY(tabTitles(window).isEmpty());
    QVERIFY(!holdsDescriptorOn(path));

    openThroughMenu(window, script, dir.write("next", readFixture("pie")));
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(window.getHandleProject()->projectOpened());
}

// A file cut short opens with what lies inside it, and says once, over its
// windows, what was left out; the Characteristics say it too.
void TestShellIntake::damagedFileOpensWithNotice()
{
    ElfImage pie(readFixture("pie"));
    const QString notice = QStringLiteral("%1 of %1 section headers lie outside the file").arg(pie.shnum());
    // The hardening summary finds the dynamic section cut off too.
    QString dynamicNotice;
    const QList<Elf64_Phdr> programs = pie.programHeaders();
    for (int i = 0; i < programs.size(); ++i)
        if (programs[i].p_type == PT_DYNAMIC)
            dynamicNotice = QStringLiteral("PT_DYNAMIC (program header %1) cut at 0 of %2 bytes").arg(i).arg(programs[i].p_filesz);
    pie.truncate(3000);
    OpenTemporaryDir dir;
    MainWindow window;
    ModalScript script;
    SeenModal box;
    QStringList tabsBehindTheBox;
    openThroughMenu(window, script, dir.write("cut", pie.bytes), {[&](QWidget* modal) {
                        tabsBehindTheBox = tabTitles(window);
                        clickButton(QMessageBox::Ok, &box)(modal);
                    }});

    QCOMPARE(script.pending(), 0);
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(box.icon, int(QMessageBox::Warning));
    QCOMPARE(box.title, QStringLiteral("Error"));
    QCOMPARE(box.text,
             QStringLiteral("The file was opened without the parts that lie outside it:\n") + notice + '\n' + dynamicNotice);
    QCOMPARE(box.cursorShape, -1);
    QCOMPARE(tabsBehindTheBox, openTabs);
    QVERIFY(window.getHandleProject()->projectOpened());
    QCOMPARE(window.getHandleProject()->getProjectElf()->getElfData()->getNotices(), (QStringList{notice, dynamicNotice}));
    QStringList texts;
    for (const QTextEdit* edit : window.findChildren<QTextEdit*>())
        texts << edit->toPlainText();
    QVERIFY2(texts.join(QLatin1Char('\n')).contains(QStringLiteral("\nNotice: ") + notice + QLatin1Char('\n')),
             qPrintable(texts.join(QLatin1Char('\n'))));

    // The whole file beside it opens without a box.
    findAction(window, QStringLiteral("Fermer le fichier"))->trigger();
    openThroughMenu(window, script, dir.write("whole", readFixture("pie")));
    QCOMPARE(script.unexpected, QStringList());
    QCOMPARE(script.pending(), 0);
}

void TestShellIntake::waitCursorWhileBuildingWindows()
{
    OpenTemporaryDir dir;
    MainWindow window;
    CursorWhileBuilding watcher(window.getCentralWidget());
    ModalScript script;
    openThroughMenu(window, script, dir.write("static", readFixture("static")));

    QVERIFY(window.getHandleProject()->projectOpened());
    QVERIFY(!watcher.shapes.isEmpty());
    QCOMPARE(watcher.shapes, QList<int>(watcher.shapes.size(), Qt::WaitCursor));
    QCOMPARE(overrideCursorShape(), -1);
}

// Restoring too often would take away a cursor set by someone else; restoring
// too little would leave the wait cursor on.
void TestShellIntake::waitCursorKeepsOuterOverride_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("refused");
    QTest::newRow("opened") << readFixture("pie") << false;
    QTest::newRow("refused") << QByteArray("not an ELF file") << true;
    QTest::newRow("refused by the reader") << pieWith(4, "\x01") << true;
}

void TestShellIntake::waitCursorKeepsOuterOverride()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, refused);

    OpenTemporaryDir dir;
    MainWindow window;
    ModalScript script;
    SeenModal box;
    QApplication::setOverrideCursor(Qt::CrossCursor);
    openThroughMenu(window, script, dir.write("chosen", content),
                    refused ? QList<ModalScript::Answer>{clickButton(QMessageBox::Ok, &box)}
                            : QList<ModalScript::Answer>{});
    const int after = overrideCursorShape();
    QApplication::restoreOverrideCursor();

    QCOMPARE(after, int(Qt::CrossCursor));
    QCOMPARE(overrideCursorShape(), -1);
    QCOMPARE(box.seen, refused);
    if (refused)
        QCOMPARE(box.cursorShape, int(Qt::CrossCursor));
    QCOMPARE(window.getHandleProject()->projectOpened(), !refused);
}

// Both phases of a long open: the read of a big file, slowed down piece by
// piece, and the decoding of a big code section on one CPU.
void TestShellIntake::slowOpenCanBeCancelled_data()
{
    QTest::addColumn<bool>("slowRead");
    QTest::addColumn<QString>("how");
    for (const bool slowRead : {true, false}) {
        for (const char* how : {"Cancel button", "Escape", "main window closed"})
            QTest::addRow("%s: %s", slowRead ? "reading" : "decoding", how) << slowRead << QString::fromLatin1(how);
    }
}

// A long open shows "Opening NAME" with the phase and a Cancel button, in either
// phase. Cancel, Escape, or closing the main window leaves no file open, no
// descriptor on it, and shows no box; a closed main window closes once the open
// is over. How long the open took after the stop is printed, not checked.
void TestShellIntake::slowOpenCanBeCancelled()
{
    QFETCH(bool, slowRead);
    QFETCH(QString, how);
    OneCpu oneCpu;
    OpenTemporaryDir dir;
    const QString path = dir.write("bigfile", slowRead ? bigFile() : bigCodeFile());
    MainWindow window;
    window.show();
    ModalScript script;

    slowPieceReads = slowRead;
    QString title;
    QString phase;
    QElapsedTimer sinceStop;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, [&] {
        QDialog* dialog = shownProgressDialog();
        if (!dialog || sinceStop.isValid())
            return;
        title = dialog->windowTitle();
        phase = dialog->findChild<QLabel*>(QStringLiteral("phase"))->text();
        sinceStop.start();
        if (how == QLatin1String("Escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == QLatin1String("Cancel button"))
            dialog->findChild<QPushButton*>()->click();
        else
            window.close();
    });
    watcher.start(20);
    openThroughMenu(window, script, path);
    watcher.stop();
    slowPieceReads = false;

    QCOMPARE(title, QStringLiteral("Opening bigfile"));
    QCOMPARE(phase.section(QLatin1Char(' '), 0, 0), QLatin1String(slowRead ? "Reading" : "Decoding"));
    qInfo("the open ended %lld ms after the stop", sinceStop.elapsed());
    QCOMPARE(script.unexpected, QStringList());
    QVERIFY(!window.getHandleProject()->projectOpened());
    QVERIFY(!window.getHandleProject()->getProjectElf());
    QVERIFY(tabTitles(window).isEmpty());
    QVERIFY(!holdsDescriptorOn(path));
    QTRY_COMPARE(window.isVisible(), how != QLatin1String("main window closed"));
}

QTEST_MAIN(TestShellIntake)
#include "test_shell_intake.moc"
