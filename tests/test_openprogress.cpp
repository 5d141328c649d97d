// The progress dialog of a long open: when it shows, what it shows, and each way
// the user stops the work, against a slow job that polls it as an open does.
#include "openprogress.h"

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {

enum class Stop { Nothing, CancelButton, Escape, CloseDialog, CloseWindow, CloseWindowEarly };

// The tests of what the dialog does show it soon, rather than after the half
// second an open waits, which a test of its own checks.
const qint64 quickShowMs = 30;
// How long the user looks at the dialog before they stop the work: time for the
// bar to move.
const qint64 stopAfterSeenMs = 60;
// A job of 30 steps of 10 ms that polls after each, as the decoding does: long
// enough that every stop comes well before its end.
const int jobSteps = 30;

// What the user saw of the dialog, watched every 10 ms from a timer, and what
// they did about it.
struct Watch
{
    qint64 firstSeenMs = -1;
    QString title;
    QString phase;
    bool othersHeld = false;
    int clicksThrough = 0;
    QString buttonText;
    int firstValue = -1;
    int lastValue = -1;
    bool stopped = false;
};

QPushButton* cancelButton(QDialog* dialog)
{
    return dialog->findChild<QPushButton*>();
}

QString labelText(QDialog* dialog, const char* name)
{
    const QLabel* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(no label %1)").arg(QLatin1String(name));
}

void stop(Stop how, QDialog* dialog, QWidget* window)
{
    switch (how) {
    case Stop::CancelButton:
        cancelButton(dialog)->click();
        break;
    case Stop::Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case Stop::CloseDialog:
        dialog->close();
        break;
    case Stop::CloseWindow:
    case Stop::CloseWindowEarly:
        window->close();
        break;
    case Stop::Nothing:
        break;
    }
}

// The clock starts before the progress object, so a time read from it is never
// shorter than the one the object goes by.
void watch(QElapsedTimer* clock, OpenProgress* progress, QMainWindow* window, Stop how, Watch* seen)
{
    QDialog* dialog = progress->dialog();
    if (dialog) {
        if (seen->firstSeenMs < 0) {
            seen->firstSeenMs = clock->elapsed();
            seen->title = dialog->windowTitle();
            seen->phase = labelText(dialog, "phase");
            seen->othersHeld = !window->menuBar()->isEnabled() && !window->centralWidget()->isEnabled();
            QTest::mouseClick(window->centralWidget(), Qt::LeftButton);
            seen->buttonText = cancelButton(dialog) ? cancelButton(dialog)->text() : QString();
            seen->firstValue = dialog->findChild<QProgressBar*>()->value();
        }
        seen->lastValue = dialog->findChild<QProgressBar*>()->value();
    }
    if (seen->stopped)
        return;
    const bool early = how == Stop::CloseWindowEarly && !dialog;
    const bool late = how != Stop::CloseWindowEarly && dialog && clock->elapsed() >= seen->firstSeenMs + stopAfterSeenMs;
    if (early || late) {
        seen->stopped = true;
        stop(how, dialog, window);
    }
}

} // namespace

Q_DECLARE_METATYPE(Stop)
Q_DECLARE_METATYPE(OpenProgress::Phase)

class TestOpenProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopsAsTheUserAsks_data();
    void stopsAsTheUserAsks();
    void shortOpenShowsNothing();
    void showsAfterHalfASecond();
    void runAsideAnswersWhileTheWorkIsBusy_data();
    void runAsideAnswersWhileTheWorkIsBusy();
    void dialogIsReadable_data();
    void dialogIsReadable();
    void phaseText_data();
    void phaseText();
};

void TestOpenProgress::initTestCase()
{
    // The tests close the window on purpose; the application must outlive it.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Each way to stop, in both phases of an open: the file's read and the decoding.
// The main window closed before the dialog is closed at the first look, well
// before a dialog that waits longer than the others.
void TestOpenProgress::stopsAsTheUserAsks_data()
{
    QTest::addColumn<OpenProgress::Phase>("phase");
    QTest::addColumn<Stop>("how");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<bool>("windowCloses");
    QTest::addColumn<qint64>("showAfterMs");
    const struct
    {
        const char* name;
        OpenProgress::Phase phase;
    } phases[] = {{"reading", OpenProgress::Reading}, {"decoding", OpenProgress::Decoding}};
    for (const auto& phase : phases) {
        const auto row = [&phase](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", phase.name, name) << phase.phase;
        };
        row("left to finish") << Stop::Nothing << true << false << quickShowMs;
        row("Cancel button") << Stop::CancelButton << true << false << quickShowMs;
        row("Escape") << Stop::Escape << true << false << quickShowMs;
        row("dialog closed") << Stop::CloseDialog << true << false << quickShowMs;
        row("main window closed") << Stop::CloseWindow << true << true << quickShowMs;
        row("main window closed before the dialog") << Stop::CloseWindowEarly << false << true << qint64(300);
    }
}

// The dialog shows after its delay, titled with the file's name without its
// directory, with the phase, a moving bar and a Cancel button; meanwhile the main
// window's parts take no click. Cancel, Escape and closing the dialog stop the
// job at its next poll; closing the main window stops it too, and the window
// closes only once the open is over. The window's parts take input again
// afterwards.
void TestOpenProgress::stopsAsTheUserAsks()
{
    QFETCH(OpenProgress::Phase, phase);
    QFETCH(Stop, how);
    QFETCH(bool, dialogShown);
    QFETCH(bool, windowCloses);
    QFETCH(qint64, showAfterMs);
    QMainWindow window;
    window.resize(800, 600);
    auto* button = new QPushButton(QStringLiteral("Open"));
    window.setCentralWidget(button);
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    Watch seen;
    connect(button, &QPushButton::clicked, [&seen] { ++seen.clicksThrough; });
    int steps = 0;
    bool finished = false;
    {
        QElapsedTimer clock;
        clock.start();
        OpenProgress progress(QStringLiteral("/some/directory/libexample.so.1"), &window, showAfterMs);
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&] { watch(&clock, &progress, &window, how, &seen); });
        watcher.start();
        finished = true;
        for (; steps < jobSteps && finished; ++steps) {
            QThread::msleep(10);
            finished = progress.keepGoing(phase, uint64_t(steps), jobSteps);
        }
        QCOMPARE(progress.wasCancelled(), !finished);
        // A cancelled dialog is gone at once; a finished one until the open is over.
        QCOMPARE(progress.dialog() != nullptr, finished);
        QVERIFY(window.isVisible());
    }
    QCOMPARE(finished, how == Stop::Nothing);
    if (!finished)
        QVERIFY(steps < jobSteps);
    QCOMPARE(seen.firstSeenMs >= 0, dialogShown);
    if (dialogShown) {
        QVERIFY2(seen.firstSeenMs >= showAfterMs, qPrintable(QString::number(seen.firstSeenMs)));
        QCOMPARE(seen.title, QStringLiteral("Opening libexample.so.1"));
        QCOMPARE(seen.phase.section(QLatin1Char(' '), 0, 0),
                 QLatin1String(phase == OpenProgress::Reading ? "Reading" : "Decoding"));
        QVERIFY(seen.othersHeld);
        QCOMPARE(seen.clicksThrough, 0);
        QCOMPARE(seen.buttonText, QStringLiteral("Cancel"));
        QVERIFY(seen.lastValue > seen.firstValue);
    }
    QTRY_COMPARE(!window.isVisible(), windowCloses);
    QVERIFY(window.menuBar()->isEnabled());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(seen.clicksThrough, 1);
}

// Polls within the first half second never show the dialog. The clock starts
// before the progress object, so while it reads less than 500 ms so does the
// object's own.
void TestOpenProgress::shortOpenShowsNothing()
{
    QMainWindow window;
    window.show();
    QElapsedTimer clock;
    clock.start();
    OpenProgress progress(QStringLiteral("short.so"), &window);
    for (int step = 0; step < 10 && clock.elapsed() < 400; ++step) {
        QThread::msleep(10);
        QVERIFY(progress.keepGoing(OpenProgress::Reading, uint64_t(step), 10));
        if (clock.elapsed() < 500)
            QVERIFY(!progress.dialog());
    }
}

// An open that polls as it should gets its dialog half a second in, unless
// told otherwise.
void TestOpenProgress::showsAfterHalfASecond()
{
    QMainWindow window;
    window.show();
    QElapsedTimer clock;
    clock.start();
    OpenProgress progress(QStringLiteral("slow.so"), &window);
    qint64 shownAtMs = -1;
    for (int step = 0; shownAtMs < 0 && clock.elapsed() < 5000; ++step) {
        QThread::msleep(10);
        QVERIFY(progress.keepGoing(OpenProgress::Reading, uint64_t(step), 1000));
        if (progress.dialog())
            shownAtMs = clock.elapsed();
    }
    QVERIFY2(shownAtMs >= 500, qPrintable(QString::number(shownAtMs)));
}

void TestOpenProgress::runAsideAnswersWhileTheWorkIsBusy_data()
{
    QTest::addColumn<Stop>("how");
    QTest::newRow("left to finish") << Stop::Nothing;
    QTest::newRow("Cancel button") << Stop::CancelButton;
    QTest::newRow("Escape") << Stop::Escape;
    QTest::newRow("main window closed") << Stop::CloseWindow;
}

// Work run aside that goes a long time without polling: the dialog still shows,
// with the work's last progress, and a stop takes it away before the work polls
// again; that poll then tells the work to stop. The work is held in its long
// step until the test has seen all this, so no timing decides the outcome.
void TestOpenProgress::runAsideAnswersWhileTheWorkIsBusy()
{
    QFETCH(Stop, how);
    QMainWindow window;
    window.show();
    std::atomic<bool> released{false};
    std::atomic<bool> workThread{false};
    bool stopped = false;
    bool goneBeforeThePoll = false;
    QString phase;
    int result = 0;
    {
        OpenProgress progress(QStringLiteral("/some/directory/big.so"), &window, quickShowMs);
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            QDialog* dialog = progress.dialog();
            if (released)
                return;
            if (stopped) {
                goneBeforeThePoll = !dialog;
                released = true;
            } else if (dialog) {
                phase = labelText(dialog, "phase");
                stopped = how != Stop::Nothing;
                released = !stopped;
                stop(how, dialog, &window);
            }
        });
        watcher.start(10);
        result = progress.runAside(OpenProgress::Reading, [&](const OpenProgress::Poll& poll) {
            workThread = QThread::currentThread() != window.thread();
            poll(3 << 20, 10 << 20);
            while (!released)
                QThread::msleep(1);
            return poll(4 << 20, 10 << 20) ? 7 : -1;
        });
        QCOMPARE(progress.wasCancelled(), how != Stop::Nothing);
    }
    QVERIFY(workThread);
    QCOMPARE(phase, QStringLiteral("Reading 3 of 10 MB"));
    QCOMPARE(result, how == Stop::Nothing ? 7 : -1);
    if (how != Stop::Nothing)
        QVERIFY(goneBeforeThePoll);
    QTRY_COMPARE(window.isVisible(), how != Stop::CloseWindow);
}

// The dialog shows the name whole, however long, up to the widest a dialog may
// sensibly grow; only a name past that is cut, in its middle, so that both its
// start and its version or extension stay in sight.
void TestOpenProgress::dialogIsReadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole");
    QTest::newRow("short name") << QStringLiteral("a.so") << true;
    QTest::newRow("versioned library") << QStringLiteral("libLLVM-15.so.1") << true;
    QTest::newRow("long program name") << QStringLiteral("terraform-provider-aws_v5.31.0_x5") << true;
    QTest::newRow("name too long for any dialog")
        << QString(60, QLatin1Char('x')) + QStringLiteral("-middle-") + QString(200, QLatin1Char('y'))
               + QStringLiteral(".so.7")
        << false;
}

void TestOpenProgress::dialogIsReadable()
{
    QFETCH(QString, name);
    QFETCH(bool, whole);
    const uint64_t megabyte = 1 << 20;
    QMainWindow window;
    window.show();
    OpenProgress progress(QStringLiteral("/some/directory/") + name, &window, quickShowMs);
    QTRY_VERIFY((progress.keepGoing(OpenProgress::Reading, 312 * megabyte, 707 * megabyte), progress.dialog()));
    QDialog* dialog = progress.dialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    QVERIFY2(dialog->width() >= OpenProgress::minimumWidth, qPrintable(QString::number(dialog->width())));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Opening ") + name);
    const QLabel* nameLabel = dialog->findChild<QLabel*>(QStringLiteral("fileName"));
    QVERIFY(nameLabel);
    const QString shown = nameLabel->text();
    QCOMPARE(shown == name, whole);
    if (!whole) {
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY(shown.startsWith(name.left(20)));
        QVERIFY(shown.endsWith(name.right(10)));
    }
    QVERIFY(nameLabel->width() >= nameLabel->fontMetrics().horizontalAdvance(shown));
    QCOMPARE(nameLabel->toolTip(), name);
    QCOMPARE(labelText(dialog, "phase"), QStringLiteral("Reading 312 of 707 MB"));
    QCOMPARE(dialog->findChild<QProgressBar*>()->value(), 312 * 1000 / 707);
    QCOMPARE(cancelButton(dialog)->text(), QStringLiteral("Cancel"));

    QVERIFY(progress.keepGoing(OpenProgress::Decoding, 41, 100));
    QCOMPARE(labelText(dialog, "phase"), QStringLiteral("Decoding 41%"));
    QCOMPARE(dialog->findChild<QProgressBar*>()->value(), 410);
}

void TestOpenProgress::phaseText_data()
{
    const uint64_t kilobyte = 1024;
    const uint64_t megabyte = 1024 * kilobyte;
    QTest::addColumn<OpenProgress::Phase>("phase");
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("reading a big file") << OpenProgress::Reading << qulonglong(312 * megabyte + 999)
                                        << qulonglong(707 * megabyte + 5) << QStringLiteral("Reading 312 of 707 MB");
    QTest::newRow("reading, nearly done") << OpenProgress::Reading << qulonglong(707 * megabyte - 1)
                                          << qulonglong(707 * megabyte) << QStringLiteral("Reading 706 of 707 MB");
    QTest::newRow("reading less than a megabyte") << OpenProgress::Reading << qulonglong(300 * kilobyte)
                                                  << qulonglong(700 * kilobyte)
                                                  << QStringLiteral("Reading 300 of 700 KB");
    QTest::newRow("reading an empty file") << OpenProgress::Reading << qulonglong(0) << qulonglong(0)
                                           << QStringLiteral("Reading 0 of 0 KB");
    QTest::newRow("decoding") << OpenProgress::Decoding << qulonglong(41) << qulonglong(100)
                              << QStringLiteral("Decoding 41%");
    QTest::newRow("decoding, nearly done") << OpenProgress::Decoding << qulonglong(999) << qulonglong(1000)
                                           << QStringLiteral("Decoding 99%");
    QTest::newRow("decoding done") << OpenProgress::Decoding << qulonglong(5) << qulonglong(5)
                                   << QStringLiteral("Decoding 100%");
    QTest::newRow("decoding nothing") << OpenProgress::Decoding << qulonglong(0) << qulonglong(0)
                                      << QStringLiteral("Decoding 0%");
    QTest::newRow("done past the total") << OpenProgress::Decoding << qulonglong(7) << qulonglong(5)
                                         << QStringLiteral("Decoding 100%");
}

void TestOpenProgress::phaseText()
{
    QFETCH(OpenProgress::Phase, phase);
    QFETCH(qulonglong, done);
    QFETCH(qulonglong, total);
    QFETCH(QString, text);
    QCOMPARE(OpenProgress::phaseText(phase, done, total), text);
}

QTEST_MAIN(TestOpenProgress)
#include "test_openprogress.moc"
