#include "loadersymbols.h"

#include "bytereader.h"
#include "elfdynamic.h"
#include "elffile.h"

#include <algorithm>

namespace {

const uint64_t symbolEntrySize = sizeof(Elf64_Sym);

// The count of dynamic symbols that DT_HASH's chain count gives.
bool countFromHash(const ByteReader& file, const FileRange& hash, uint64_t* count)
{
    uint32_t chains = 0;
    if (!file.u32(hash.offset + 4, &chains) || hash.size < 8)
        return false;
    *count = chains;
    return true;
}

// The count of dynamic symbols that DT_GNU_HASH gives: one past the last entry
// of the chain of the highest bucket (its end marked by the low bit). The
// chain is followed no further than the table's bytes in the file.
bool countFromGnuHash(const ByteReader& file, const FileRange& hash, uint64_t* count)
{
    const ByteReader table = file.slice(hash.offset, hash.size);
    uint32_t buckets = 0;
    uint32_t firstSymbol = 0;
    uint32_t bloomWords = 0;
    if (!table.u32(0, &buckets) || !table.u32(4, &firstSymbol) || !table.u32(8, &bloomWords))
        return false;
    const uint64_t bucketsAt = 16 + 8 * uint64_t(bloomWords);
    if (!table.fits(bucketsAt, 4 * uint64_t(buckets)))
        return false;
    uint32_t last = 0;
    for (uint32_t i = 0; i < buckets; ++i)
        last = std::max(last, table.u32At(bucketsAt + 4 * uint64_t(i)));
    if (last < firstSymbol) {
        *count = firstSymbol;
        return true;
    }
    const uint64_t chainsAt = bucketsAt + 4 * uint64_t(buckets);
    for (uint64_t symbol = last;; ++symbol) {
        uint32_t value = 0;
        if (!table.u32(chainsAt + 4 * (symbol - firstSymbol), &value))
            return false;
        if (value & 1) {
            *count = symbol + 1;
            return true;
        }
    }
}

// The hash table's bytes at the entry's address, in the loader's view.
FileRange tableAt(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                  const std::vector<Elf64_Shdr>& sections, const DynamicValue& entry)
{
    return entry.present ? loadedBytesOf(file, programs, sections, entry.value) : FileRange{};
}

} // namespace

std::optional<LoaderSymbols> loaderSymbols(const ByteReader& file, const std::vector<Elf64_Phdr>& programs,
                                           const std::vector<Elf64_Shdr>& sections, const DynamicSection& dynamic)
{
    const FileRange symbols = tableAt(file, programs, sections, dynamic.symtab);
    if (symbols.size == 0)
        return std::nullopt;
    uint64_t count = 0;
    const FileRange gnuHash = tableAt(file, programs, sections, dynamic.gnuHash);
    const FileRange hash = tableAt(file, programs, sections, dynamic.hash);
    const bool counted = (gnuHash.size > 0 && countFromGnuHash(file, gnuHash, &count))
                         || (hash.size > 0 && countFromHash(file, hash, &count));
    if (!counted)
        return std::nullopt;
    return LoaderSymbols{dynamic.symtab.entry, symbols.offset, count, std::min(count, symbols.size / symbolEntrySize),
                         dynamic.strings};
}
