#include "openprogress.h"

#include "sharedwork.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <thread>

namespace {

const int barSteps = 1000;
// How often work run aside is looked at: well within what a user takes for an
// answer at once.
const int pollMs = 20;

const uint64_t kilobyte = 1024;
const uint64_t megabyte = 1024 * 1024;

} // namespace

// Events are handled once before the work starts, so that the file dialog that
// has just closed is painted over at once.
OpenProgress::OpenProgress(const QString& path, QWidget* mainWindow, qint64 showAfterMs)
    : fileName(QFileInfo(path).fileName()), window(mainWindow), showAfter(showAfterMs)
{
    sinceStart.start();
    if (window)
        window->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

OpenProgress::~OpenProgress()
{
    delete progressDialog;
    for (const QPointer<QWidget>& widget : heldWidgets) {
        if (widget)
            widget->setEnabled(true);
    }
    if (window) {
        window->removeEventFilter(this);
        if (closeAsked)
            QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
    }
}

// The same events as keepGoing() handles, for a while.
void OpenProgress::_handleEventsFor(int milliseconds)
{
    QEventLoop wait;
    QTimer::singleShot(milliseconds, &wait, SLOT(quit()));
    wait.exec(progressDialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

// Until the dialog shows, the user's input waits: a click must not start a
// second open, or close the file, inside this one. Once it shows, it takes the
// input itself.
bool OpenProgress::keepGoing(Phase phase, uint64_t done, uint64_t total)
{
    if (!cancelled && !progressDialog && sinceStart.elapsed() >= showAfter)
        _showDialog();
    if (progressDialog && !cancelled) {
        phaseLabel->setText(phaseText(phase, done, total));
        bar->setValue(_barValue(done, total));
    }
    QCoreApplication::processEvents(progressDialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !cancelled;
}

// The work only stores its progress and reads the stop, which a cancel sets at
// once; this thread alone touches the dialog.
int OpenProgress::runAside(Phase phase, const std::function<int(const Poll& poll)>& work)
{
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    std::atomic<bool> finished{false};
    int result = 0;
    const Poll poll = [&](uint64_t doneNow, uint64_t totalNow) {
        total.store(totalNow, std::memory_order_relaxed);
        done.store(doneNow, std::memory_order_relaxed);
        return !workStopped.load(std::memory_order_relaxed);
    };
    AsideWork worker([&] {
        try {
            result = work(poll);
        } catch (...) {
            finished.store(true, std::memory_order_release);
            throw;
        }
        finished.store(true, std::memory_order_release);
    });
    while (!finished.load(std::memory_order_acquire)) {
        keepGoing(phase, done.load(std::memory_order_relaxed), total.load(std::memory_order_relaxed));
        _handleEventsFor(pollMs);
    }
    worker.join();
    return result;
}

bool OpenProgress::wasCancelled() const
{
    return cancelled;
}

QDialog* OpenProgress::dialog() const
{
    QDialog* const shown = progressDialog.data();
    return shown && shown->isVisible() ? shown : nullptr;
}

// Whole units, rounded down, so that the count reaches the total only at the end.
QString OpenProgress::phaseText(Phase phase, uint64_t done, uint64_t total)
{
    if (phase == Decoding) {
        const uint64_t percent = total == 0 ? 0 : uint64_t(double(qMin(done, total)) / double(total) * 100);
        return QStringLiteral("Decoding %1%").arg(percent);
    }
    const bool big = total >= megabyte;
    const uint64_t unit = big ? megabyte : kilobyte;
    return QStringLiteral("Reading %1 of %2 %3")
        .arg(qMin(done, total) / unit)
        .arg(total / unit)
        .arg(big ? QStringLiteral("MB") : QStringLiteral("KB"));
}

// A close of the main window while the open runs is held back and made again
// when the open is over.
bool OpenProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window && event->type() == QEvent::Close) {
        closeAsked = true;
        _cancel();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void OpenProgress::_cancel()
{
    cancelled = true;
    workStopped.store(true, std::memory_order_relaxed);
    if (progressDialog)
        progressDialog->hide();
}

// The Cancel button, Escape and the dialog's own close all end in _cancel():
// the last two reject the dialog.
void OpenProgress::_showDialog()
{
    progressDialog = new QDialog(window);
    progressDialog->setWindowTitle(QStringLiteral("Opening ") + fileName);
    progressDialog->setMinimumWidth(minimumWidth);
    _buildContents();
    connect(progressDialog, SIGNAL(rejected()), this, SLOT(_cancel()));
    _holdInput();
    progressDialog->show();
}

// From top to bottom: the file's name, the phase, the bar, and Cancel at the right.
void OpenProgress::_buildContents()
{
    auto* layout = new QVBoxLayout(progressDialog);
    auto* name = new QLabel(progressDialog);
    name->setObjectName(QStringLiteral("fileName"));
    name->setText(QFontMetrics(name->font()).elidedText(fileName, Qt::ElideMiddle, _longestNameWidth()));
    name->setToolTip(fileName);
    phaseLabel = new QLabel(progressDialog);
    phaseLabel->setObjectName(QStringLiteral("phase"));
    bar = new QProgressBar(progressDialog);
    bar->setRange(0, barSteps);
    bar->setTextVisible(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), progressDialog);
    connect(cancel, SIGNAL(clicked()), this, SLOT(_cancel()));

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(cancel);
    layout->addWidget(name);
    layout->addWidget(phaseLabel);
    layout->addWidget(bar);
    layout->addLayout(buttonRow);
}

// A window is given at most two thirds of its screen's width; half of it leaves
// room for the dialog's margins.
int OpenProgress::_longestNameWidth() const
{
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? qMin(longestNameWidth, screen->availableGeometry().width() / 2) : longestNameWidth;
}

// The main window's parts (menu bar, document area) take no input, so no menu
// command or shortcut runs inside the open; the window itself stays enabled so
// that its close still arrives. The dialog, a window of its own, is not held.
void OpenProgress::_holdInput()
{
    if (!window)
        return;
    const QList<QWidget*> parts = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* part : parts) {
        if (!part->isWindow() && part->isEnabled()) {
            part->setEnabled(false);
            heldWidgets.append(part);
        }
    }
}

int OpenProgress::_barValue(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 0;
    if (done >= total)
        return barSteps;
    return int(double(done) / double(total) * barSteps);
}
