#ifndef PAIREDOPENS_H
#define PAIREDOPENS_H

#include <QByteArray>

#include <functional>
#include <memory>

class ElfData;

// The medians of opens with a part of the reader turned on and off, and one
// open's data with it on, for measuring what that part costs and holds.
struct PairedOpens {
    double withMs = 0;
    double withoutMs = 0;
    std::unique_ptr<ElfData> kept;
};

// Opens the bytes reps times with the part and reps times without, the two
// alternating and taking turns at going first so that neither gains from a
// warm cache. wantPart turns the part on or off on a fresh ElfData. False
// when an open fails.
bool timePairedOpens(const QByteArray& bytes, int reps, const std::function<void(ElfData*, bool)>& wantPart,
                     PairedOpens* opens);

#endif // PAIREDOPENS_H
