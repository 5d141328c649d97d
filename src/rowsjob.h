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
#include <thread>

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

signals:
    // Every row written (completed), or cancelled or failed to write.
    void finished(bool completed);

private:
    void _showProgress();
    void _end(bool completed);

    const DisassemblyListModel* model;
    const QList<QPair<int, int>> ranges;
    const DisassemblyListModel::TextForm form;
    const int threadCount;
    const Write write;
    qint64 totalRows = 0;
    std::atomic<qint64> rowsDone{0};
    std::atomic<bool> cancelled{false};
    bool running = false;
    std::thread worker;
    // A child of the parent window, which may delete it first.
    QPointer<QProgressDialog> progress;
    QTimer* poll = nullptr;
};

#endif // ROWSJOB_H
