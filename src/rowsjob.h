#ifndef ROWSJOB_H
#define ROWSJOB_H

#include "disassemblylistmodel.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class AsideWork;
class QTimer;
class QWidget;

// Writes rows of the Disassembly list beside the windows: the model formats
// them on a thread of this job's (and the threads it shares the work with),
// handing each piece to write there, while a progress dialog over the parent
// window counts the rows and offers Cancel. The model must not change while
// the job runs, and outlives it; destroying the job cancels it and waits.
class RowsJob : public QObject
{
    Q_OBJECT
public:
    using Write = std::function<bool(const QByteArray&)>;

    RowsJob(const DisassemblyListModel* model, const QList<QPair<int, int>>& ranges,
            DisassemblyListModel::TextForm form, int threads, Write write, const QString& label, QWidget* parent);
    ~RowsJob() override;

    void start();
    // Stops the work and waits for its thread; finished() then never comes.
    void stop();
    bool isRunning() const;
    // Whether the job that finished last stopped for want of memory.
    bool outOfMemory() const;

signals:
    // Every row written (completed), or cancelled, failed to write or ran out
    // of memory.
    void finished(bool completed);

private:
    void _showProgress();
    void _end();
    void _joinWorker();

    const DisassemblyListModel* model;
    const QList<QPair<int, int>> ranges;
    const DisassemblyListModel::TextForm form;
    const int threadCount;
    const Write write;
    qint64 totalRows = 0;
    std::atomic<qint64> rowsDone{0};
    std::atomic<bool> cancelled{false};
    bool running = false;
    // Set by the work before it tells its end.
    std::atomic<bool> completed{false};
    bool ranOutOfMemory = false;
    std::unique_ptr<AsideWork> worker;
    // A child of the parent window, which may delete it first.
    QPointer<QProgressDialog> progress;
    QTimer* poll = nullptr;
};

#endif // ROWSJOB_H
