#include "referencelookup.h"

#include "disassemblylistmodel.h"
#include "elfdata.h"
#include "elffile.h"
#include "hexnumber.h"
#include "symbolentry.h"
#include "shownnames.h"

#include <QStringList>

#include <elf.h>

#include <algorithm>

QString referenceKindName(ReferenceKind kind)
{
    switch (kind) {
    case ReferenceKind::Call: return QStringLiteral("call");
    case ReferenceKind::Jump: return QStringLiteral("jump");
    case ReferenceKind::ConditionalJump: return QStringLiteral("cjump");
    case ReferenceKind::Read: return QStringLiteral("read");
    case ReferenceKind::Write: return QStringLiteral("write");
    case ReferenceKind::Address: return QStringLiteral("addr");
    case ReferenceKind::Relocation: return QStringLiteral("reloc");
    }
    return QString();
}

ReferenceLookup::ReferenceLookup(DisassemblyListModel* listModel, ElfData* data)
    : model(listModel), elf(data), index(data->getReferences()),
      relocatable(data->file() && data->file()->relocatable())
{
    for (int i = 0; i < model->sectionCount(); ++i)
        sections.push_back(data->getReferenceSection(model->fileSection(i)));
}

uint32_t ReferenceLookup::referenceSection(int listSection) const
{
    return listSection >= 0 && size_t(listSection) < sections.size() ? sections[size_t(listSection)] : 0;
}

int ReferenceLookup::_listSection(uint32_t referenceSection) const
{
    const auto found = std::find(sections.begin(), sections.end(), referenceSection);
    return found == sections.end() ? -1 : int(found - sections.begin());
}

bool ReferenceLookup::entryOfRow(int row, ReferenceTarget* target) const
{
    if (model->rowKind(row) != DisassemblyListModel::SymbolRow)
        return false;
    const elfSymbol* symbol = model->symbolAt(row);
    target->address = model->symbolAddress(row);
    const std::optional<SymbolEntry> entry = symbolEntryOf(elf, symbol);
    target->size = std::max<uint64_t>(entry ? entry->size : 1, 1);
    target->section = referenceSection(model->sectionOfRow(row));
    target->name = symbol ? shownName(symbol->name) : QString();
    return true;
}

std::optional<CodeAnnotations::RelocatedSymbol> ReferenceLookup::_relocatedSymbol(int row) const
{
    const CodeAnnotations* annotations = relocatable ? elf->getCodeAnnotations() : nullptr;
    const std::optional<DisassemblyListModel::Instruction> instruction = model->instructionAt(row);
    if (!annotations || !instruction)
        return std::nullopt;
    const size_t section = annotations->sectionOfStore(model->fileSection(model->sectionOfRow(row)));
    return annotations->relocatedSymbol(section, instruction->address,
                                        uint64_t(std::max<long long>(instruction->size, 0)));
}

QString ReferenceLookup::undefinedSymbolOfRow(int row) const
{
    const std::optional<CodeAnnotations::RelocatedSymbol> symbol = _relocatedSymbol(row);
    return symbol && symbol->place.undefined ? QString::fromUtf8(symbol->name) : QString();
}

bool ReferenceLookup::isRelocatedRow(int row) const
{
    const std::optional<CodeAnnotations::RelocatedSymbol> symbol = _relocatedSymbol(row);
    return symbol && symbol->place.section != 0;
}

// What a relocated instruction of an object refers to is its relocation's
// symbol, as the index files the relocations: an undefined one by its index
// in the static symbol table, a section's symbol by the place the relocation
// leads to, any other by its value in its section.
bool ReferenceLookup::_relocatedTarget(int row, ReferenceTarget* target) const
{
    const std::optional<CodeAnnotations::RelocatedSymbol> symbol = _relocatedSymbol(row);
    if (!symbol || (!symbol->place.undefined && symbol->place.section == 0))
        return false;
    target->size = 1;
    target->name = QString::fromUtf8(symbol->name);
    if (symbol->place.undefined) {
        target->address = symbol->index;
        target->section = 0;
        return true;
    }
    target->section = uint32_t(symbol->place.section);
    target->address = symbol->place.value;
    if (symbol->place.sectionSymbol) {
        const CodeAnnotations* annotations = elf->getCodeAnnotations();
        const std::optional<DisassemblyListModel::Instruction> instruction = model->instructionAt(row);
        const size_t section = annotations->sectionOfStore(model->fileSection(model->sectionOfRow(row)));
        const uint64_t size = uint64_t(std::max<long long>(instruction->size, 0));
        const std::optional<CodeAnnotations::Destination> destination =
            annotations->relocatedDestination(section, instruction->address, size);
        if (!destination)
            return false;
        target->address = destination->address;
        const RelocationRange applied = annotations->relocationsAt(section, instruction->address, size);
        target->name = QString::fromUtf8(relocatedPlace(*applied.first, instruction->address + size));
    }
    return true;
}

bool ReferenceLookup::targetOfRow(int row, ReferenceTarget* target) const
{
    if (entryOfRow(row, target) || _relocatedTarget(row, target))
        return true;
    const std::optional<DisassemblyListModel::Instruction> instruction = model->instructionAt(row);
    if (!instruction)
        return false;
    const bool hasTarget = instruction->targetUse != TargetUse::None;
    target->address = hasTarget ? instruction->target : instruction->address;
    target->size = hasTarget ? 1 : std::max<uint64_t>(uint64_t(instruction->size), 1);
    target->section = referenceSection(model->sectionOfRow(row));
    target->name = HexNumber::format(target->address);
    return true;
}

std::vector<ReferenceRow> ReferenceLookup::rowsTo(const ReferenceTarget& target) const
{
    std::vector<ReferenceRow> rows;
    if (!index)
        return rows;
    const std::vector<Reference> found = index->referencesTo(target.address, target.size, target.section);
    rows.reserve(found.size());
    for (const Reference& reference : found) {
        ReferenceRow shown;
        shown.reference = reference;
        shown.row = model->rowOfAddressIn(reference.source, _listSection(reference.sourceSection));
        if (shown.row >= 0) {
            const elfSymbol* entry = model->symbolAt(model->headerRow(model->headerOf(shown.row)));
            shown.entry = entry ? shownName(entry->name) : QString();
            const std::optional<DisassemblyListModel::Instruction> instruction = model->instructionAt(shown.row);
            if (instruction)
                shown.text = QString::fromUtf8(instruction->text.data(), instruction->text.size());
        }
        rows.push_back(shown);
    }
    return rows;
}

void ReferenceLookup::countsOfRow(int row, size_t* calls, size_t* all) const
{
    *calls = 0;
    *all = 0;
    ReferenceTarget target;
    if (!index || !entryOfRow(row, &target))
        return;
    *calls = index->countTo(target.address, target.size, target.section, referenceKind(ReferenceKind::Call));
    *all = index->countTo(target.address, target.size, target.section);
}

ReferenceTarget ReferenceLookup::targetOfSymbol(const elfSymbol& symbol, int tableIndex) const
{
    ReferenceTarget target;
    const SymbolEntry entry = symbolEntryOf(elf, &symbol).value_or(SymbolEntry{});
    const uint64_t shndx = entry.section;
    target.address = entry.value;
    target.size = std::max<uint64_t>(entry.size, 1);
    target.name = QString::fromUtf8(symbol.name);
    // An imported function is called through its PLT entry.
    QStringList names;
    const QList<int> entries = shndx == SHN_UNDEF && !relocatable ? model->rowsOfName(target.name, &names) : QList<int>();
    if (!entries.isEmpty() && entryOfRow(entries.first(), &target))
        return target;
    if (relocatable) {
        target.section = shndx < SHN_LORESERVE ? uint32_t(shndx) : 0;
        if (shndx == SHN_UNDEF) {
            target.address = uint64_t(std::max(tableIndex, 0));
            target.size = 1;
        }
    }
    return target;
}

bool ReferenceLookup::targetOfText(const QString& input, ReferenceTarget* target) const
{
    const QString text = input.trimmed();
    if (text.isEmpty()) // names no symbol, not even the tables' first, nameless one
        return false;
    QStringList names;
    const QList<int> rows = model->rowsOfName(text, &names);
    if (!rows.isEmpty())
        return entryOfRow(rows.first(), target);
    const QByteArray name = text.toUtf8();
    const QList<elfSymbol*>* tables[] = {elf->getSymbols(), elf->getDynSymbols()};
    for (const QList<elfSymbol*>* table : tables) {
        for (int i = 0; i < table->size(); ++i) {
            if (table->at(i)->name == name) {
                *target = targetOfSymbol(*table->at(i), table == tables[0] ? i : -1);
                return true;
            }
        }
    }
    const std::optional<uint64_t> address = HexNumber::parse(text);
    if (!address)
        return false;
    target->address = *address;
    target->size = 1;
    const QList<int> holding = model->rowsOfAddress(*address);
    target->section = holding.isEmpty() ? 0 : referenceSection(model->sectionOfRow(holding.first()));
    target->name = HexNumber::format(*address);
    return true;
}
