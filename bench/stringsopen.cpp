#include "stringsopen.h"

#include "codeannotations.h"
#include "decodeonly.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "median.h"
#include "pairedopens.h"
#include "stringfinder.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <memory>

namespace {

// The section table as the reader takes it, names aside (the finder needs
// none), for timing the finder alone.
SectionTable sectionsOf(const QByteArray& bytes)
{
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    SectionTable sections;
    const uint64_t table = file.u64At(0x28);
    const uint16_t count = file.u16At(0x3c);
    for (uint16_t i = 0; i < count; ++i) {
        const unsigned char* entry = file.at(table + uint64_t(i) * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr));
        if (!entry)
            break;
        Elf64_Shdr header;
        std::memcpy(&header, entry, sizeof header);
        sections.headers.push_back(header);
        sections.names.push_back(QByteArray());
    }
    return sections;
}

double findAloneMs(const QByteArray& bytes, int threads)
{
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const SectionTable sections = sectionsOf(bytes);
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const FileStrings found(file, sections, false, threads);
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// Every annotation of an instruction with a target, as the rows would show
// them all once.
void measureAnnotations(ElfData* data, StringsOpenMeasure* measure)
{
    const CodeAnnotations* annotations = data->getCodeAnnotations();
    if (!annotations)
        return;
    QElapsedTimer timer;
    timer.start();
    double withString = 0;
    for (const uint32_t store : data->getStoreSections()) {
        const size_t section = annotations->sectionOfStore(store);
        ElfSymbolModel* model = data->getSymbolsBySection(store);
        for (elfSymbol* symbol : model->getKeysByAddress()) {
            const SymbolCode* code = model->getASMCode(symbol);
            if (!code)
                continue;
            for (const elfObjectDisas instruction : *code) {
                if (instruction.targetUse == TargetUse::None)
                    continue;
                const QByteArray text = annotations->annotation(section, instruction.address,
                                                                uint64_t(instruction.size), instruction.targetUse,
                                                                instruction.target);
                withString += text.endsWith('"') ? 1 : 0;
            }
        }
    }
    measure->annotateMs = double(timer.nsecsElapsed()) / 1e6;
    measure->annotated = withString;
}

} // namespace

bool measureStringsInOpen(const QString& path, const QList<int>& cpuCounts, int reps,
                          QList<StringsOpenMeasure>* measures, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    for (int cpus : cpuCounts) {
        const SavedAffinity affinity;
        if (!restrictToCpus(cpus)) {
            *error = QStringLiteral("cannot run on %1 CPUs").arg(cpus);
            return false;
        }
        StringsOpenMeasure measure;
        measure.cpus = cpus;
        PairedOpens opens;
        const bool read = timePairedOpens(bytes, reps,
                                          [](ElfData* data, bool wanted) { data->setStringsWanted(wanted); }, &opens);
        if (!read) {
            *error = QStringLiteral("the file cannot be parsed");
            return false;
        }
        measure.withMs = opens.withMs;
        measure.withoutMs = opens.withoutMs;
        const std::unique_ptr<ElfData>& kept = opens.kept;
        measure.strings = kept && kept->getStrings() ? double(kept->getStrings()->count()) : 0;
        measure.findOneCpuMs = findAloneMs(bytes, 1);
        measure.findMs = findAloneMs(bytes, cpus);
        if (kept)
            measureAnnotations(kept.get(), &measure);
        measures->append(measure);
    }
    return true;
}
