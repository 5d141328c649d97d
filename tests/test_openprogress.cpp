// The progress dialog of a long open: when it shows, what it shows, and each way
// the user stops the work, against a slow job that polls it as an open does.
#include "openprogress.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

enum class Stop { Nothing, CancelButton, Escape, CloseWindow, CloseWindowEarly };

// A job of 300 steps of 10 ms that polls after each, as the decoding does.
const int jobSteps = 300;

// What the user saw of the dialog, watched every 10 ms from a timer, and what
// they did about it.
struct Watch
{
    qint64 firstSeenMs = -1;
    QString title;
    bool othersHeld = false;
    int clicksThrough = 0;
    QString buttonText;
    int firstValue = -1;
    int lastValue = -1;
    bool stopped = false;
};

QPushButton* cancelButton(QProgressDialog* dialog)
{
    return dialog->findChild<QPushButton*>();
}

void stop(Stop how, QProgressDialog* dialog, QWidget* window)
{
    switch (how) {
    case Stop::CancelButton:
        cancelButton(dialog)->click();
        break;
    case Stop::Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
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
    QProgressDialog* dialog = progress->dialog();
    if (dialog) {
        if (seen->firstSeenMs < 0) {
            seen->firstSeenMs = clock->elapsed();
            seen->title = dialog->windowTitle();
            seen->othersHeld = !window->menuBar()->isEnabled() && !window->centralWidget()->isEnabled();
            QTest::mouseClick(window->centralWidget(), Qt::LeftButton);
            seen->buttonText = cancelButton(dialog) ? cancelButton(dialog)->text() : QString();
            seen->firstValue = dialog->findChild<QProgressBar*>()->value();
        }
        seen->lastValue = dialog->findChild<QProgressBar*>()->value();
    }
    if (seen->stopped)
        return;
    const bool early = how == Stop::CloseWindowEarly && clock->elapsed() >= 200;
    const bool late = how != Stop::CloseWindowEarly && dialog && clock->elapsed() >= seen->firstSeenMs + 300;
    if (early || late) {
        seen->stopped = true;
        stop(how, dialog, window);
    }
}

} // namespace

Q_DECLARE_METATYPE(Stop)

class TestOpenProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopsAsTheUserAsks_data();
    void stopsAsTheUserAsks();
    void shortOpenShowsNothing();
};

void TestOpenProgress::initTestCase()
{
    // The tests close the window on purpose; the application must outlive it.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestOpenProgress::stopsAsTheUserAsks_data()
{
    QTest::addColumn<Stop>("how");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<bool>("windowCloses");
    QTest::newRow("left to finish") << Stop::Nothing << true << false;
    QTest::newRow("Cancel button") << Stop::CancelButton << true << false;
    QTest::newRow("Escape") << Stop::Escape << true << false;
    QTest::newRow("main window closed") << Stop::CloseWindow << true << true;
    QTest::newRow("main window closed before the dialog") << Stop::CloseWindowEarly << false << true;
}

// The dialog shows after half a second, titled with the file's name without its
// directory, with a moving bar and a Cancel button; meanwhile the main window's
// parts take no click. Cancel and Escape stop the job at its next poll; closing
// the main window stops it too, and the window closes only once the open is
// over. The window's parts take input again afterwards.
void TestOpenProgress::stopsAsTheUserAsks()
{
    QFETCH(Stop, how);
    QFETCH(bool, dialogShown);
    QFETCH(bool, windowCloses);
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
        OpenProgress progress(QStringLiteral("/some/directory/libexample.so.1"), &window);
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&] { watch(&clock, &progress, &window, how, &seen); });
        watcher.start();
        finished = true;
        for (; steps < jobSteps && finished; ++steps) {
            QThread::msleep(10);
            finished = progress.keepGoing(uint64_t(steps), jobSteps);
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
        QVERIFY2(seen.firstSeenMs >= 500, qPrintable(QString::number(seen.firstSeenMs)));
        QCOMPARE(seen.title, QStringLiteral("Opening libexample.so.1"));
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
        QVERIFY(progress.keepGoing(uint64_t(step), 10));
        if (clock.elapsed() < 500)
            QVERIFY(!progress.dialog());
    }
}

QTEST_MAIN(TestOpenProgress)
#include "test_openprogress.moc"
