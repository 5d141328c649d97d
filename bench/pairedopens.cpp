#include "pairedopens.h"

#include "elfdata.h"
#include "median.h"
#include "parsingelf.h"

#include <QElapsedTimer>
#include <QList>

namespace {

double parseMs(const QByteArray& bytes, ElfData* data)
{
    QElapsedTimer timer;
    timer.start();
    const int result = elfFile(bytes.constData(), static_cast<unsigned long>(bytes.size()), data);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return result == elfRead ? ms : -1;
}

} // namespace

bool timePairedOpens(const QByteArray& bytes, int reps, const std::function<void(ElfData*, bool)>& wantPart,
                     PairedOpens* opens)
{
    QList<double> with;
    QList<double> without;
    for (int rep = 0; rep < reps; ++rep) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool withPart = (rep + turn) % 2 == 0;
            auto data = std::make_unique<ElfData>();
            wantPart(data.get(), withPart);
            const double ms = parseMs(bytes, data.get());
            if (ms < 0)
                return false;
            (withPart ? with : without).append(ms);
            if (withPart && !opens->kept)
                opens->kept = std::move(data);
        }
    }
    opens->withMs = median(with);
    opens->withoutMs = median(without);
    return true;
}
