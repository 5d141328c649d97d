#include "backgroundfind.h"

#include "disassemblylistmodel.h"

#include <new>

BackgroundFind::BackgroundFind(const DisassemblyListModel* rows, int threads, QObject* parent)
    : QObject(parent), model(rows), threadCount(threads)
{
}

// The walk looks at its flag between pieces of some tens of thousands of rows,
// so the wait for it to stop is short.
BackgroundFind::~BackgroundFind()
{
    walk.stop();
}

// Without a thread to walk on, the walk runs here; its result is queued all
// the same, so that it comes after start() has returned.
quint64 BackgroundFind::start(const QByteArray& needle, int startRow, bool forward)
{
    walk.stop();
    const quint64 request = ++requests;
    walk.start([this, needle, startRow, forward, request](const StoppableWork::Flag& flag) {
        DisassemblyListModel::FindResult result;
        bool outOfMemoryHere = false;
        try {
            result = model->findMatches(needle, startRow, forward, threadCount, flag.get());
        } catch (const std::bad_alloc&) {
            outOfMemoryHere = true;
        }
        if (flag->load() || result.cancelled)
            return;
        // Told once the walk has let go of what it held, which leaves the
        // little the answer needs.
        if (outOfMemoryHere)
            QMetaObject::invokeMethod(this, [this, request] { emit outOfMemory(request); }, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(
                this, [this, request, result] { emit found(request, result.row, result.rank, result.count); },
                Qt::QueuedConnection);
    });
    return request;
}

void BackgroundFind::cancel()
{
    walk.stop();
    ++requests;
}

quint64 BackgroundFind::latest() const
{
    return requests;
}
