#include "symbolentry.h"

#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"

#include <algorithm>

std::optional<SymbolEntry> symbolEntryOf(ElfData* data, const elfSymbol* record)
{
    const ElfFile* file = data ? data->file() : nullptr;
    if (!file || !record)
        return std::nullopt;
    // Looked up once per action of the user: a scan of the lists costs less
    // than an index that every open would pay for.
    const std::pair<QList<elfSymbol*>*, ElfFile::SymbolTable> tables[] = {
        {data->getSymbols(), ElfFile::SymbolTable::Static},
        {data->getDynSymbols(), ElfFile::SymbolTable::Dynamic},
    };
    for (const auto& [records, table] : tables) {
        const qsizetype index = records->indexOf(const_cast<elfSymbol*>(record));
        const std::vector<Elf64_Sym>& entries = file->symbols(table);
        if (index >= 0 && size_t(index) < entries.size()) {
            const Elf64_Sym& entry = entries[size_t(index)];
            return SymbolEntry{entry.st_shndx, entry.st_value, entry.st_size};
        }
    }
    for (const uint32_t section : data->getStoreSections()) {
        const SymbolCode* code = data->getSymbolsBySection(section)->getASMCode(const_cast<elfSymbol*>(record));
        if (code && !code->isEmpty()) {
            const uint64_t end = code->lastAddress() + uint64_t(std::max<long long>(code->lastSize(), 0));
            return SymbolEntry{section, code->firstAddress(), end - code->firstAddress()};
        }
    }
    return std::nullopt;
}
