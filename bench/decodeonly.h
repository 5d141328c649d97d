#ifndef DECODEONLY_H
#define DECODEONLY_H

#include <QList>
#include <QString>

#include <sched.h>

// Decoding alone, with the parallel decoder, as a reader would hand it the code
// of one file's .text.
struct DecodeMeasure
{
    int cpus = 0;            // the affinity the decoding ran under
    int threads = 0;         // the pool's threads
    double instructions = 0;
    double countMs = 0;      // instructions only counted by the caller
    double fileMs = 0;       // filed into an instruction store by the caller
    double inFlightKiB = -1; // peak resident memory the counted decoding added
};

struct DecodeSubject
{
    QString mode;            // "symbols" or "all code"
    double runs = 0;
    double bytes = 0;
    QList<DecodeMeasure> measures;
};

// The runs of two kinds: the symbols of .symtab (.dynsym when there is none)
// inside .text, in table order and within twice the file's size, as the reader
// selects them; and all of .text, cut at every symbol's start. Each kind is
// decoded at each CPU count of cpuCounts (the affinity narrowed to that many
// CPUs, the pool sized by it), the median of reps runs. False when the file
// cannot be read or has no .text.
bool measureDecoding(const QString& path, const QList<int>& cpuCounts, int reps, QList<DecodeSubject>* subjects,
                     QString* error);

// Narrows the calling thread's affinity, and that of the threads it starts
// afterwards, to count of the CPUs it may run on now: those least busy over a
// fifth of a second, so that on a shared machine a run does not share its
// CPUs with the busy programs of others, as the first few CPUs would be
// shared by every run that took them. False when it cannot.
bool restrictToCpus(int count);

// Puts the calling thread's affinity back as it was when this was made.
class SavedAffinity
{
public:
    SavedAffinity() { known = sched_getaffinity(0, sizeof set, &set) == 0; }
    ~SavedAffinity()
    {
        if (known)
            sched_setaffinity(0, sizeof set, &set);
    }
    SavedAffinity(const SavedAffinity&) = delete;
    SavedAffinity& operator=(const SavedAffinity&) = delete;

private:
    cpu_set_t set;
    bool known = false;
};

#endif // DECODEONLY_H
