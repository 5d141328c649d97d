/*
 * Times how soon an open gives up once its progress callback returns false, separately for the
 * read and for the parse. For each CPU count the affinity is narrowed, one whole parse is timed,
 * and half of that time becomes the moment from which later parses are refused. Each repetition
 * takes a fresh OpenedElf, cancels its read at the first callback, then reads the file in full so
 * that there is something to parse and cancels that parse. The medians cover the runs that really
 * ended as cancelled.
 */
#include "cancelopen.h"

#include "decodeonly.h"
#include "median.h"
#include "openedelf.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>


namespace {

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The time from the first refusal of the callback to the call's return; the
// callback refuses once refuseAfterMs have passed since the call began.
template<typename Call>
double stopTime(double refuseAfterMs, const Call& call)
{
    QElapsedTimer clock;
    clock.start();
    double refusedAt = -1;
    const auto progress = [&](uint64_t, uint64_t) {
        const double now = msSince(clock);
        if (now < refuseAfterMs)
            return true;
        // The first refusal sets the time. If the callback is called again before the call
        // returns, a later stamp would make the stop look quicker than it was.
        if (refusedAt < 0)
            refusedAt = now;
        return false;
    };
    const bool cancelled = call(progress);
    // -1 marks a run without a result: the call ended uncancelled, or the callback never refused.
    // measureAt drops such runs.
    return cancelled && refusedAt >= 0 ? msSince(clock) - refusedAt : -1;
}

double wholeParseMs(const QString& path)
{
    QFile file(path);
    OpenedElf opened;
    if (opened.read(file) != OpenedElf::Opened)
        return -1;
    QElapsedTimer clock;
    clock.start();
    return opened.parse() == OpenedElf::Opened ? msSince(clock) : -1;
}

// A parse that a loaded machine made quicker than halfway through the whole
// one's time ends before its refusal: such a run counts for nothing.
bool measureAt(const QString& path, int reps, CancelMeasure* measure)
{
    measure->parseMs = wholeParseMs(path);
    if (measure->parseMs < 0)
        return false;
    QList<double> reads;
    QList<double> parses;
    for (int rep = 0; rep < reps; ++rep) {
        QFile file(path);
        OpenedElf opened;
        const double read = stopTime(0, [&](const auto& progress) {
            return opened.read(file, progress) == OpenedElf::Cancelled;
        });
        if (read >= 0)
            reads.append(read);
        if (opened.read(file) != OpenedElf::Opened)
            return false;
        // A whole parse of 800 ms gives a limit of 400 ms: callbacks before that let the parse go
        // on, and the first one after it refuses.
        const double parse = stopTime(measure->parseMs / 2, [&](const auto& progress) {
            return opened.parse(progress) == OpenedElf::Cancelled;
        });
        if (parse >= 0)
            parses.append(parse);
    }
    if (reads.isEmpty() || parses.isEmpty())
        return false;
    measure->readStopMs = median(reads);
    measure->parseStopMs = median(parses);
    measure->parseStopMaxMs = *std::max_element(parses.begin(), parses.end());
    return true;
}

} // namespace

bool measureCancel(const QString& path, const QList<int>& cpuCounts, int reps, QList<CancelMeasure>* measures,
                   QString* error)
{
    for (int cpus : cpuCounts) {
        // Restored at the end of each round. Without it a count of 8 after a count of 2 would
        // fail, as restrictToCpus chooses among the CPUs allowed at that moment.
        const SavedAffinity affinity;
        if (!restrictToCpus(cpus)) {
            *error = QStringLiteral("cannot run on %1 CPUs").arg(cpus);
            return false;
        }
        CancelMeasure measure;
        measure.cpus = cpus;
        if (!measureAt(path, reps, &measure)) {
            *error = QStringLiteral("the file cannot be opened, or an open was not cancelled");
            return false;
        }
        measures->append(measure);
    }
    return true;
}
