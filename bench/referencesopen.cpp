#include "referencesopen.h"

#include "codereferences.h"
#include "decodeonly.h"
#include "disassemblylistmodel.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "median.h"
#include "pairedopens.h"
#include "referencelookup.h"

#include <QElapsedTimer>
#include <QFile>

#include <memory>

namespace {

// The first listing is reported apart, which leaves six for the median.
const int listings = 7;

double instructionsOf(ElfData* data)
{
    double count = 0;
    for (const uint32_t section : data->getStoreSections()) {
        ElfSymbolModel* store = data->getSymbolsBySection(section);
        for (elfSymbol* symbol : store->getKeysByAddress()) {
            if (const SymbolCode* code = store->getASMCode(symbol))
                count += double(code->size());
        }
    }
    return count;
}

// The listing as "References to…" makes it: the name looked up, the
// references placed in the list.
void measureListing(ElfData* data, const QString& target, ReferencesOpenMeasure* measure)
{
    DisassemblyListModel list;
    for (const uint32_t section : data->getStoreSections()) {
        ElfSymbolModel* store = data->getSymbolsBySection(section);
        list.appendSection(data->getStoreName(section), section);
        const QList<elfSymbol*> symbols = store->getKeysByAddress();
        std::vector<const SymbolCode*> code;
        for (elfSymbol* symbol : symbols)
            code.push_back(store->getASMCode(symbol));
        list.appendSymbols(symbols, code);
    }
    const ReferenceLookup lookup(&list, data);
    QList<double> times;
    for (int i = 0; i < listings; ++i) {
        QElapsedTimer timer;
        timer.start();
        ReferenceTarget place;
        const bool found = lookup.targetOfText(target, &place);
        const size_t count = found ? lookup.rowsTo(place).size() : 0;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i == 0) {
            measure->firstListMs = ms;
            measure->targetReferences = double(count);
            measure->target = found ? target : QString();
        } else {
            times.append(ms);
        }
    }
    measure->listMs = median(times);
}

} // namespace

bool measureReferencesInOpen(const QString& path, const QList<int>& cpuCounts, int reps, const QString& target,
                             QList<ReferencesOpenMeasure>* measures, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    bool read = true;
    for (int cpus : cpuCounts) {
        const SavedAffinity affinity;
        if (!restrictToCpus(cpus)) {
            *error = QStringLiteral("cannot run on %1 CPUs").arg(cpus);
            read = false;
            break;
        }
        ReferencesOpenMeasure measure;
        measure.cpus = cpus;
        PairedOpens opens;
        read = timePairedOpens(bytes, reps,
                               [](ElfData* data, bool wanted) { data->setReferencesWanted(wanted); }, &opens);
        const std::unique_ptr<ElfData>& kept = opens.kept;
        if (!read || !kept || !kept->getReferences()) {
            *error = QStringLiteral("the file cannot be parsed");
            read = false;
            break;
        }
        measure.withMs = opens.withMs;
        measure.withoutMs = opens.withoutMs;
        measure.instructions = instructionsOf(kept.get());
        measure.references = double(kept->getReferences()->size());
        measure.bytesPerReference =
            measure.references > 0 ? double(kept->getReferences()->bytesHeld()) / measure.references : 0;
        measureListing(kept.get(), target, &measure);
        measures->append(measure);
    }
    return read;
}
