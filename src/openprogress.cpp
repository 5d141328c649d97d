#include "openprogress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>

namespace {

// Shorter opens finish before a dialog would be worth reading.
const qint64 showAfterMs = 500;
const int barSteps = 1000;

} // namespace

// Events are handled once before the work starts, so that the file dialog that
// has just closed is painted over at once.
OpenProgress::OpenProgress(const QString& path, QWidget* mainWindow)
    : title(QStringLiteral("Opening ") + QFileInfo(path).fileName()), window(mainWindow)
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

// Until the dialog shows, the user's input waits: a click must not start a
// second open, or close the file, inside this one. Once it shows, it takes the
// input itself.
bool OpenProgress::keepGoing(uint64_t done, uint64_t total)
{
    if (!cancelled && !progressDialog && sinceStart.elapsed() >= showAfterMs)
        _showDialog();
    if (progressDialog && !cancelled)
        progressDialog->setValue(_barValue(done, total));
    QCoreApplication::processEvents(progressDialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !cancelled;
}

bool OpenProgress::wasCancelled() const
{
    return cancelled;
}

QProgressDialog* OpenProgress::dialog() const
{
    return progressDialog && progressDialog->isVisible() ? progressDialog.data() : nullptr;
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
    if (progressDialog)
        progressDialog->hide();
}

// The dialog's Cancel button, its Escape shortcut and its own close all emit
// canceled(); an Escape that reaches the dialog itself rejects it instead.
void OpenProgress::_showDialog()
{
    progressDialog = new QProgressDialog(window);
    progressDialog->setWindowTitle(title);
    progressDialog->setCancelButtonText(QStringLiteral("Cancel"));
    progressDialog->setAutoClose(false);
    progressDialog->setAutoReset(false);
    progressDialog->setRange(0, barSteps);
    connect(progressDialog, SIGNAL(canceled()), this, SLOT(_cancel()));
    connect(progressDialog, SIGNAL(rejected()), this, SLOT(_cancel()));
    _holdInput();
    progressDialog->show();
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
