#ifndef REFERENCESONLY_H
#define REFERENCESONLY_H

#include <QString>

// The reference index of one file's code: every executable section decoded on
// one thread in chunks of the decode pool's size, a part collected from each
// chunk, the parts merged, and the references to one PLT entry looked up.
struct ReferenceMeasure
{
    double instructions = 0;
    double references = 0;
    double bytesPerReference = 0;
    double decodeMs = 0;  // decoding and collecting, on one thread
    double collectMs = 0; // of which collecting the parts, as workers would
    double mergeMs = 0;   // appending the parts and sorting them
    QString target;       // the PLT entry looked up
    double targetReferences = 0;
    double queryMs = 0;   // its references listed (median of repeated look-ups)
};

// False when the file cannot be read or has no code; target names the PLT entry
// ("malloc@plt"), or the first one when the file has no entry of that name.
bool measureReferences(const QString& path, const QString& target, ReferenceMeasure* measure, QString* error);

#endif // REFERENCESONLY_H
