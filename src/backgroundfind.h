#ifndef BACKGROUNDFIND_H
#define BACKGROUNDFIND_H

#include "sharedwork.h"

#include <QByteArray>
#include <QObject>

class DisassemblyListModel;

// Finds over the whole list away from the GUI thread, the latest request
// winning: a new request cancels the walk still running, whose result then
// never comes. The result reaches the thread this object lives in through
// found(), queued; the model must not change while a walk runs, and outlives
// this object, which waits for its walk when destroyed. A walk that runs out
// of memory answers through outOfMemory() instead.
class BackgroundFind : public QObject
{
    Q_OBJECT
public:
    BackgroundFind(const DisassemblyListModel* rows, int threads, QObject* parent = nullptr);
    ~BackgroundFind() override;

    // Starts a walk for the folded needle from the start row (see
    // DisassemblyListModel::findMatches); returns the request's number.
    quint64 start(const QByteArray& needle, int startRow, bool forward);
    void cancel();
    // The number of the latest request; a result of another is stale.
    quint64 latest() const;

signals:
    // row is -1 when nothing matches.
    void found(quint64 request, int row, qint64 rank, qint64 count);
    void outOfMemory(quint64 request);

private:
    const DisassemblyListModel* model;
    const int threadCount;
    quint64 requests = 0;
    // Last, so that the walk stops before what it reads goes.
    StoppableWork walk;
};

#endif // BACKGROUNDFIND_H
