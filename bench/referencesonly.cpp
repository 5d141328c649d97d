#include "referencesonly.h"

#include "bytereader.h"
#include "codereferences.h"
#include "decodepool.h"
#include "codeblock.h"
#include "disasasm.h"
#include "elfplt.h"
#include "median.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <elf.h>
#include <memory>
#include <vector>

namespace {

// The section headers as the PLT reader takes them, with their names; the
// benchmark reads only little-endian 64-bit files.
struct Sections
{
    // Both vectors have the same length: names[i] belongs to headers[i], with an empty name where
    // none could be read.
    std::vector<Elf64_Shdr> headers;
    std::vector<QByteArray> names;
};

// The offset counts from the start of the string table, and the table's end bounds the read: with
// a table at 0x3000 of size 0x100, offset 0x10 reads from 0x3010 up to 0x3100 at most. A null
// result becomes an empty name.
QByteArray stringAt(const ByteReader& file, const Elf64_Shdr& table, uint64_t offset)
{
    uint64_t length = 0;
    const char* text = file.string(table.sh_offset + offset, table.sh_offset + table.sh_size, &length);
    return text ? QByteArray(text, qsizetype(length)) : QByteArray();
}

Sections sectionsOf(const ByteReader& file)
{
    Sections sections;
    const uint64_t offset = file.u64At(offsetof(Elf64_Ehdr, e_shoff));
    // The header's own count is capped by what fits in the file, so a count of 30 with room for 12
    // headers reads 12.
    const uint64_t count = std::min<uint64_t>(file.u16At(offsetof(Elf64_Ehdr, e_shnum)),
                                              file.entriesThatFit(offset, sizeof(Elf64_Shdr)));
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Shdr header;
        // Copied out, because a header in the file need not be aligned for Elf64_Shdr.
        std::memcpy(&header, file.at(offset + i * sizeof(Elf64_Shdr), sizeof header), sizeof header);
        sections.headers.push_back(header);
    }
    const uint16_t names = file.u16At(offsetof(Elf64_Ehdr, e_shstrndx));
    // Names need a second pass, since the name table may come after the sections it names. An
    // index outside the headers read leaves all names empty.
    for (const Elf64_Shdr& header : sections.headers)
        sections.names.push_back(names < count ? stringAt(file, sections.headers[names], header.sh_name) : QByteArray());
    return sections;
}

// Appends one name for each symbol, so the two vectors stay in step. It takes the first dynamic
// symbol table whose string table index is valid and then returns; with no such table, both stay
// as they were.
void dynamicSymbolsOf(const ByteReader& file, const Sections& sections, std::vector<Elf64_Sym>* symbols,
                      std::vector<QByteArray>* names)
{
    for (const Elf64_Shdr& table : sections.headers) {
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.headers.size())
            continue;
        // The division drops an incomplete last entry: 100 bytes hold four symbols of 24 bytes.
        const uint64_t count = std::min(table.sh_size / sizeof(Elf64_Sym),
                                        file.entriesThatFit(table.sh_offset, sizeof(Elf64_Sym)));
        for (uint64_t i = 0; i < count; ++i) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.at(table.sh_offset + i * sizeof symbol, sizeof symbol), sizeof symbol);
            symbols->push_back(symbol);
            names->push_back(stringAt(file, sections.headers[table.sh_link], symbol.st_name));
        }
        return;
    }
}

// Each executable section decoded chunk after chunk, as a decode worker
// decodes its share, and each chunk's part appended in order.
bool indexCode(const ByteReader& file, const Sections& sections, ReferenceIndex* index, ReferenceMeasure* measure)
{
    CodeBlock block;
    BlockFiller filler(&block);
    QElapsedTimer total;
    QElapsedTimer step;
    qint64 collectNs = 0;
    qint64 mergeNs = 0;
    total.start();
    for (const Elf64_Shdr& section : sections.headers) {
        if (section.sh_type != SHT_PROGBITS || !(section.sh_flags & SHF_EXECINSTR)
            || !file.fits(section.sh_offset, section.sh_size))
            continue;
        const unsigned char* bytes = file.at(section.sh_offset, section.sh_size);
        uint64_t done = 0;
        while (done < section.sh_size) {
            block.clear();
            block.startPart(section.sh_addr + done, bytes + done);
            const uint64_t decoded = disas_decode(&filler, bytes + done, section.sh_addr + done,
                                                  section.sh_size - done, DecodePool::defaultChunkBytes);
            if (decoded == 0)
                break;
            step.start();
            ReferencePart part;
            for (size_t at = 0; at < block.partCount(); ++at) {
                measure->instructions += block.part(at).count;
                part.collect(block, at);
            }
            collectNs += step.nsecsElapsed();
            step.start();
            index->append(std::move(part));
            mergeNs += step.nsecsElapsed();
            done += decoded;
        }
    }
    step.start();
    index->finish();
    mergeNs += step.nsecsElapsed();
    measure->decodeMs = double(total.nsecsElapsed() - mergeNs) / 1e6;
    measure->collectMs = double(collectNs) / 1e6;
    measure->mergeMs = double(mergeNs) / 1e6;
    return true;
}

} // namespace

bool measureReferences(const QString& path, const QString& target, ReferenceMeasure* measure, QString* error)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the file");
        return false;
    }
    const QByteArray bytes = input.readAll();
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const Sections sections = sectionsOf(file);
    ReferenceIndex index;
    if (!indexCode(file, sections, &index, measure) || measure->instructions == 0) {
        *error = QStringLiteral("no code");
        return false;
    }
    measure->references = double(index.size());
    measure->bytesPerReference = index.size() ? double(index.bytesHeld()) / double(index.size()) : 0;

    std::vector<Elf64_Sym> dynamicSymbols;
    std::vector<QByteArray> dynamicNames;
    dynamicSymbolsOf(file, sections, &dynamicSymbols, &dynamicNames);
    const std::vector<PltEntry> plt = pltEntries(file, sections.headers, sections.names, dynamicSymbols, dynamicNames);
    // A file without PLT entries still succeeds: the indexing figures stand, the target stays
    // empty and the look-up figures stay 0.
    if (plt.empty())
        return true;
    const PltEntry* entry = &plt.front();
    // The loop does not stop at a match, so the last of several entries with the same name is
    // taken.
    for (const PltEntry& candidate : plt) {
        if (candidate.name == target.toUtf8())
            entry = &candidate;
    }
    measure->target = QString::fromUtf8(entry->name);
    QList<double> times;
    for (int rep = 0; rep < 9; ++rep) {
        QElapsedTimer clock;
        clock.start();
        const std::vector<Reference> found = index.referencesTo(entry->address, entry->size);
        // Read before the found vector goes out of scope, so freeing it is not timed.
        times.append(double(clock.nsecsElapsed()) / 1e6);
        measure->targetReferences = double(found.size());
    }
    measure->queryMs = median(times);
    return true;
}
