#include "rowsjob.h"

#include "sharedwork.h"

#include <QScopeGuard>
#include <QTimer>

#include <new>

namespace {

// How often the dialog's count follows the work, and how long a job runs
// before the dialog shows.
const int pollMs = 50;
const int quietMs = 200;

} // namespace

RowsJob::RowsJob(const DisassemblyListModel* rows, const QList<QPair<int, int>>& wanted,
                 DisassemblyListModel::TextForm textForm, int threads, Write writer, const QString& label,
                 QWidget* parent)
    : QObject(parent), model(rows), ranges(wanted), form(textForm), threadCount(threads), write(std::move(writer))
{
    for (const QPair<int, int>& range : ranges)
        totalRows += qint64(range.second) - range.first + 1;
    progress = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 1000, parent);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(quietMs);
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->reset();
    connect(progress, &QProgressDialog::canceled, this, [this] { cancelled = true; });
    poll = new QTimer(this);
    poll->setInterval(pollMs);
    connect(poll, &QTimer::timeout, this, &RowsJob::_showProgress);
}

RowsJob::~RowsJob()
{
    stop();
    delete progress;
}

// The work ends with a call queued to this object, which is dropped when the
// object goes first; it is queued whether the work returns or throws.
void RowsJob::start()
{
    running = true;
    completed = false;
    ranOutOfMemory = false;
    progress->setValue(0);
    poll->start();
    try {
        worker = std::make_unique<AsideWork>([this] {
            const auto tellEnd =
                qScopeGuard([this] { QMetaObject::invokeMethod(this, [this] { _end(); }, Qt::QueuedConnection); });
            completed = model->writeText(ranges, form, threadCount, write, &rowsDone, &cancelled);
        });
    } catch (const std::bad_alloc&) {
        ranOutOfMemory = true;
        QMetaObject::invokeMethod(this, [this] { _end(); }, Qt::QueuedConnection);
    }
}

// What the work threw is kept for the end it tells: running out of memory
// makes the job fail, not the program.
void RowsJob::_joinWorker()
{
    const std::unique_ptr<AsideWork> ending = std::move(worker);
    if (!ending)
        return;
    try {
        ending->join();
    } catch (const std::bad_alloc&) {
        ranOutOfMemory = true;
    }
}

void RowsJob::stop()
{
    cancelled = true;
    _joinWorker();
    poll->stop();
    if (progress)
        progress->reset();
    running = false;
}

bool RowsJob::isRunning() const
{
    return running;
}

bool RowsJob::outOfMemory() const
{
    return ranOutOfMemory;
}

void RowsJob::_showProgress()
{
    if (progress && totalRows > 0)
        progress->setValue(int(rowsDone.load() * 1000 / totalRows));
}

void RowsJob::_end()
{
    _joinWorker();
    poll->stop();
    if (progress)
        progress->reset();
    running = false;
    emit finished(completed.load() && !ranOutOfMemory && !cancelled.load());
}
