#ifndef REFERENCESOPEN_H
#define REFERENCESOPEN_H

#include <QList>
#include <QString>

// What collecting references adds to a file's open (the parse, as the intake
// runs it), at one CPU count: opens with and without them alternate, so that a
// loaded machine weighs on both alike.
struct ReferencesOpenMeasure
{
    int cpus = 0;
    double withMs = 0;    // median parse with references
    double withoutMs = 0; // median parse without
    double instructions = 0;
    double references = 0;
    double bytesPerReference = 0;
    QString target;            // the entry whose references are listed
    double targetReferences = 0;
    double firstListMs = 0;    // listed right after the open (the list's first look-up by address)
    double listMs = 0;         // median of the listings after it
};

// At each CPU count (the affinity narrowed to that many), reps opens of each
// kind. False when the file cannot be read or parsed.
bool measureReferencesInOpen(const QString& path, const QList<int>& cpuCounts, int reps, const QString& target,
                             QList<ReferencesOpenMeasure>* measures, QString* error);

#endif // REFERENCESOPEN_H
