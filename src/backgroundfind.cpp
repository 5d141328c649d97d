#include "backgroundfind.h"

#include "disassemblylistmodel.h"

BackgroundFind::BackgroundFind(const DisassemblyListModel* rows, int threads, QObject* parent)
    : QObject(parent), model(rows), threadCount(threads)
{
}

BackgroundFind::~BackgroundFind()
{
    _stop();
}

// The walk looks at its flag between pieces of some tens of thousands of rows,
// so the wait for it to stop is short.
void BackgroundFind::_stop()
{
    if (cancelled)
        cancelled->store(true);
    if (worker.joinable())
        worker.join();
}

quint64 BackgroundFind::start(const QByteArray& needle, int startRow, bool forward)
{
    _stop();
    const quint64 request = ++requests;
    cancelled = std::make_shared<std::atomic<bool>>(false);
    worker = std::thread([this, needle, startRow, forward, request, flag = cancelled] {
        const DisassemblyListModel::FindResult result =
            model->findMatches(needle, startRow, forward, threadCount, flag.get());
        if (!result.cancelled && !flag->load())
            emit found(request, result.row, result.rank, result.count);
    });
    return request;
}

void BackgroundFind::cancel()
{
    _stop();
    ++requests;
}

quint64 BackgroundFind::latest() const
{
    return requests;
}
