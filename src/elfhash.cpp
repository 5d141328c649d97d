#include "elfhash.h"

#include "bytereader.h"
#include "elfdata.h"
#include "elfsections.h"

#include <elf.h>

#include <vector>

namespace {

// The bytes of one section, cut to the part that lies inside the file.
ByteReader sectionReader(const ByteReader& file, const SectionTable& sections, size_t index)
{
    const FileRange range = rangeInFile(file, sections.headers[index].sh_offset, sections.headers[index].sh_size);
    return ByteReader(reinterpret_cast<const char*>(file.at(range.offset, range.size)), range.size,
                      file.bigEndian());
}

// Walks the chains of one table and keeps the non-empty buckets. A symbol index
// belongs to one chain only, so an index met a second time (a loop, or two
// buckets sharing a chain) ends the chain: no table yields more entries than it
// has symbols, and the walk stays linear in the table's size.
class ChainWalker
{
public:
    ChainWalker(elfHash* hashTable, QList<elfSymbol*>* symbols)
        : table(hashTable), dynSymbols(symbols), visited(size_t(symbols->size()), false)
    {
    }

    // True when the symbol index is new and named: the chain may go on.
    bool visit(uint64_t index, elfHashBucket* bucket)
    {
        if (index >= visited.size() || visited[index])
            return false;
        visited[index] = true;
        bucket->names.append(dynSymbols->at(qsizetype(index))->name);
        return true;
    }

    void keep(const elfHashBucket& bucket)
    {
        if (!bucket.names.isEmpty())
            table->buckets.append(bucket);
    }

private:
    elfHash* table;
    QList<elfSymbol*>* dynSymbols;
    std::vector<bool> visited;
};

// SysV layout: nbucket, nchain, bucket[nbucket], chain[nchain], all 32-bit words.
// Counts are cut to the words the section holds; a chain stops at index 0, at an
// index outside the chain array or at an index already met.
elfHash* readSysvHash(const ByteReader& bytes, ElfData* data)
{
    uint32_t bucketCount = 0;
    uint32_t chainCount = 0;
    if (!bytes.u32(0, &bucketCount) || !bytes.u32(4, &chainCount))
        return nullptr;
    auto* table = new elfHash;
    const uint64_t bucketsOffset = 8;
    table->bucketCount = uint32_t(qMin<uint64_t>(bucketCount, bytes.entriesThatFit(bucketsOffset, 4)));
    const uint64_t chainsOffset = bucketsOffset + 4 * uint64_t(table->bucketCount);
    table->symbolCount = uint32_t(qMin<uint64_t>(chainCount, bytes.entriesThatFit(chainsOffset, 4)));

    ChainWalker walker(table, data->getDynSymbols());
    for (uint32_t b = 0; b < table->bucketCount; ++b) {
        elfHashBucket bucket;
        bucket.index = b;
        uint64_t index = bytes.u32At(bucketsOffset + 4 * uint64_t(b));
        while (index != 0 && index < table->symbolCount && walker.visit(index, &bucket))
            index = bytes.u32At(chainsOffset + 4 * index);
        walker.keep(bucket);
    }
    return table;
}

// GNU layout: nbuckets, symoffset, bloom words, bloom shift, bloom[bloom words]
// (64-bit), buckets[nbuckets], then one 32-bit chain word per hashed symbol from
// symoffset on; a chain ends at the word whose low bit is set. A bloom filter
// that does not fit leaves nothing readable behind it: the table is listed with
// no buckets and no symbols. Bucket 0 is empty, and so is one below symoffset.
elfHash* readGnuHash(const ByteReader& bytes, ElfData* data)
{
    uint32_t bucketCount = 0;
    uint32_t symbolOffset = 0;
    uint32_t bloomWords = 0;
    if (!bytes.u32(0, &bucketCount) || !bytes.u32(4, &symbolOffset) || !bytes.u32(8, &bloomWords))
        return nullptr;
    auto* table = new elfHash;
    const uint64_t bloomOffset = 16;
    if (bytes.entriesThatFit(bloomOffset, 8) < bloomWords)
        return table;
    const uint64_t bucketsOffset = bloomOffset + 8 * uint64_t(bloomWords);
    table->bucketCount = uint32_t(qMin<uint64_t>(bucketCount, bytes.entriesThatFit(bucketsOffset, 4)));
    const uint64_t chainsOffset = bucketsOffset + 4 * uint64_t(table->bucketCount);
    table->symbolCount = uint32_t(qMin<uint64_t>(UINT32_MAX, bytes.entriesThatFit(chainsOffset, 4)));

    ChainWalker walker(table, data->getDynSymbols());
    for (uint32_t b = 0; b < table->bucketCount; ++b) {
        elfHashBucket bucket;
        bucket.index = b;
        uint64_t index = bytes.u32At(bucketsOffset + 4 * uint64_t(b));
        if (index != 0 && index >= symbolOffset) {
            for (uint64_t slot = index - symbolOffset; slot < table->symbolCount; ++slot, ++index) {
                if (!walker.visit(index, &bucket) || (bytes.u32At(chainsOffset + 4 * slot) & 1))
                    break;
            }
        }
        walker.keep(bucket);
    }
    return table;
}

} // namespace

std::vector<std::unique_ptr<elfHash>> readHashTables(const ByteReader& file, const SectionTable& sections,
                                                     ElfData* data)
{
    // The dynamic linker uses one table of each kind, so only the first section of
    // each kind is read: a hostile file repeating headers over one table would
    // otherwise cost a full walk and a full copy of the names per header.
    std::vector<std::unique_ptr<elfHash>> tables;
    bool sysvSeen = false;
    bool gnuSeen = false;
    for (size_t i = 0; i < sections.count(); ++i) {
        const uint32_t type = sections.headers[i].sh_type;
        bool* seen = type == SHT_HASH ? &sysvSeen : type == SHT_GNU_HASH ? &gnuSeen : nullptr;
        if (!seen || *seen)
            continue;
        *seen = true;
        const ByteReader tableBytes = sectionReader(file, sections, i);
        std::unique_ptr<elfHash> table(type == SHT_HASH ? readSysvHash(tableBytes, data)
                                                        : readGnuHash(tableBytes, data));
        if (!table)
            continue;
        table->name = sections.names[i];
        table->section = i;
        tables.push_back(std::move(table));
    }
    return tables;
}

void storeHashTables(std::vector<std::unique_ptr<elfHash>> tables, ElfData* data)
{
    for (std::unique_ptr<elfHash>& table : tables)
        data->setHash(table.release());
}
