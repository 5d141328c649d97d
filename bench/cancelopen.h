#ifndef CANCELOPEN_H
#define CANCELOPEN_H

#include <QList>
#include <QString>

// How soon an open stops once its progress callback says stop, at one CPU
// count: in the read, at its first piece, and in the parse, halfway through a
// whole parse's time (in the decoding, for a file with much code).
struct CancelMeasure
{
    int cpus = 0;
    double parseMs = 0;       // a whole parse, for the halfway point
    double readStopMs = 0;    // median, from the refusal to read()'s return
    double parseStopMs = 0;   // median, from the refusal to parse()'s return
    double parseStopMaxMs = 0;
};

// reps cancels of each kind at each CPU count (the affinity narrowed to that
// many). False when the file cannot be read or parsed.
bool measureCancel(const QString& path, const QList<int>& cpuCounts, int reps, QList<CancelMeasure>* measures,
                   QString* error);

#endif // CANCELOPEN_H
