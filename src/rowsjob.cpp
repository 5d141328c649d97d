#include "rowsjob.h"

#include "sharedwork.h"

#include <QTimer>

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
// object goes first.
void RowsJob::start()
{
    running = true;
    progress->setValue(0);
    poll->start();
    worker = startAside([this] {
        const bool completed = model->writeText(ranges, form, threadCount, write, &rowsDone, &cancelled);
        QMetaObject::invokeMethod(this, [this, completed] { _end(completed); }, Qt::QueuedConnection);
    });
}

void RowsJob::stop()
{
    cancelled = true;
    if (worker.joinable())
        worker.join();
    poll->stop();
    if (progress)
        progress->reset();
    running = false;
}

bool RowsJob::isRunning() const
{
    return running;
}

void RowsJob::_showProgress()
{
    if (progress && totalRows > 0)
        progress->setValue(int(rowsDone.load() * 1000 / totalRows));
}

void RowsJob::_end(bool completed)
{
    if (worker.joinable())
        worker.join();
    poll->stop();
    if (progress)
        progress->reset();
    running = false;
    emit finished(completed && !cancelled.load());
}
