#include "elfnames.h"

#include <algorithm>

uint64_t NameBudget::take(uint64_t wanted)
{
    uint64_t seen = left.load(std::memory_order_relaxed);
    uint64_t granted = 0;
    do {
        granted = std::min(wanted, seen);
    } while (granted > 0 && !left.compare_exchange_weak(seen, seen - granted, std::memory_order_relaxed));
    return granted;
}

QByteArray NameBudget::charged(const QByteArray& text)
{
    const uint64_t granted = take(uint64_t(text.size()));
    return granted == uint64_t(text.size()) ? text : text.left(qsizetype(granted));
}

namespace {

// Where the name lies, with its length; null when it starts outside its table.
const char* nameBytes(const ByteReader& file, const FileRange& table, uint64_t nameOffset, uint64_t* length)
{
    *length = 0;
    if (nameOffset >= table.size)
        return nullptr;
    const uint64_t start = table.offset + nameOffset;
    const uint64_t limit = start + std::min(longestName, table.size - nameOffset);
    return file.string(start, limit, length);
}

} // namespace

NameTable::NameTable(const ByteReader& bytes, const FileRange& table, NameBudget* spent)
    : file(bytes), range(table), budget(spent)
{
}

NameTable::NameTable(const ByteReader& strings, NameBudget* spent)
    : file(strings), range(FileRange{0, strings.size()}), budget(spent)
{
}

QByteArray NameTable::name(uint64_t offset)
{
    Slot& slot = recent[(offset * 0x9e3779b97f4a7c15u) >> (64 - slotBits)];
    if (!slot.used || slot.offset != offset) {
        uint64_t length = 0;
        const char* text = nameBytes(file, range, offset, &length);
        slot.name = text ? QByteArray(text, qsizetype(budget->take(length))) : QByteArray();
        slot.offset = offset;
        slot.used = true;
    }
    return slot.name;
}
