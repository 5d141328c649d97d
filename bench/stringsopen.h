#ifndef STRINGSOPEN_H
#define STRINGSOPEN_H

#include <QList>
#include <QString>

// What finding the strings adds to a file's parse, at one CPU count: parses
// with and without them alternate, so that a loaded machine weighs on both
// alike. The string annotations are made when their rows are shown; what the
// parse makes for them (the string sections' places) is in "with".
struct StringsOpenMeasure
{
    int cpus = 0;
    double withMs = 0;    // median parse finding the strings
    double withoutMs = 0; // median parse without
    double strings = 0;
    double findOneCpuMs = 0; // the finding alone, on one thread
    double findMs = 0;       // the finding alone, on the CPUs
    double annotateMs = 0; // the annotations of every instruction that has a target, once
    double annotated = 0;  // of which show a string
};

// False when the file cannot be read or parsed.
bool measureStringsInOpen(const QString& path, const QList<int>& cpuCounts, int reps,
                          QList<StringsOpenMeasure>* measures, QString* error);

#endif // STRINGSOPEN_H
