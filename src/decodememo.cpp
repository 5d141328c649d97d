#include "decodememo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A few thousand slots keep most of what repeats in compiled code (register
// moves, pushes and pops, stack loads, tests) and stay in a core's own cache.
constexpr int memoSlotBits = 12;
constexpr size_t memoSlots = size_t(1) << memoSlotBits;
// An entry's slot comes from the first bytes of its key, or all of them when
// there are fewer: the length of what is at hand is not known before it is
// decoded, so a lookup tries each of these counts.
constexpr size_t indexedBytes = 4;

// Where an entry whose key starts with count bytes of head (the first byte
// lowest) lies, and a tag of the same bytes. The tags are apart from the
// entries and small enough to stay in the nearest cache: a lookup reads an
// entry only when its tag matches.
struct MemoSlot
{
    size_t index;
    uint16_t tag; // never 0, which marks a slot never filled
};

MemoSlot slotOf(uint32_t head, size_t count)
{
    const uint32_t lead = count >= indexedBytes ? head : head & ((uint32_t(1) << (8 * count)) - 1);
    const uint64_t hash = (uint64_t(lead) | uint64_t(count) << 32) * 0x9e3779b97f4a7c15u;
    return {size_t(hash >> (64 - memoSlotBits)), uint16_t((hash >> 24) | 1)};
}

uint64_t lowBytes(size_t count)
{
    return count >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * count)) - 1;
}

// Whether the available bytes at bytes start with the key. Keys are kept with
// zeros after them, so that where sixteen bytes are at hand two masked words
// compare them without a call.
bool startsWith(const unsigned char* bytes, uint64_t available, const unsigned char* key, size_t keyLength)
{
    if (keyLength > available)
        return false;
    if (available < 16)
        return std::memcmp(key, bytes, keyLength) == 0;
    uint64_t have[2], want[2];
    std::memcpy(have, bytes, sizeof have);
    std::memcpy(want, key, sizeof want);
    const uint64_t first = (have[0] ^ want[0]) & lowBytes(keyLength);
    const uint64_t second = (have[1] ^ want[1]) & (keyLength > 8 ? lowBytes(keyLength - 8) : 0);
    return (first | second) == 0;
}

} // namespace

DecodeMemo::DecodeMemo()
    : entries(static_cast<Entry*>(std::calloc(memoSlots, sizeof(Entry)))),
      tags(static_cast<uint16_t*>(std::calloc(memoSlots, sizeof(uint16_t))))
{
    if (!entries || !tags) {
        std::free(entries);
        std::free(tags);
        entries = nullptr;
        tags = nullptr;
    }
}

DecodeMemo::~DecodeMemo()
{
    std::free(entries);
    std::free(tags);
}

// The decoder reads an instruction's bytes in order and decides on what it has
// read alone, so bytes that start with an entry's key decode as that entry.
const DecodeMemo::Entry* DecodeMemo::find(const unsigned char* bytes, uint64_t available) const
{
    if (!entries || available < indexedBytes)
        return nullptr;
    uint32_t head;
    std::memcpy(&head, bytes, sizeof head);
    // The tags of every count are compared before any entry is read: which
    // count an instruction has is not foreseeable, a branch on each would be
    // mispredicted.
    MemoSlot probes[indexedBytes];
    unsigned matching = 0;
    for (size_t count = 1; count <= indexedBytes; ++count) {
        probes[count - 1] = slotOf(head, count);
        matching |= unsigned(tags[probes[count - 1].index] == probes[count - 1].tag) << (count - 1);
    }
    for (; matching != 0; matching &= matching - 1) {
        const Entry& entry = entries[probes[__builtin_ctz(matching)].index];
        if (startsWith(bytes, available, entry.key, entry.keyLength))
            return &entry;
    }
    return nullptr;
}

void DecodeMemo::keep(const unsigned char* bytes, size_t keyLength, size_t size, const char* text,
                      size_t textLength, InstructionKind kind)
{
    if (!entries || keyLength == 0 || keyLength > sizeof(Entry::key) || size > keyLength
        || textLength >= sizeof(Entry::text))
        return;
    const size_t indexed = std::min(keyLength, indexedBytes);
    uint32_t head = 0;
    std::memcpy(&head, bytes, indexed);
    const MemoSlot slot = slotOf(head, indexed);
    Entry& entry = entries[slot.index];
    tags[slot.index] = slot.tag;
    entry.keyLength = uint8_t(keyLength);
    entry.size = uint8_t(size);
    entry.textLength = uint8_t(textLength);
    entry.kind = kind;
    std::memset(entry.key, 0, sizeof entry.key);
    std::memcpy(entry.key, bytes, keyLength);
    std::memcpy(entry.text, text, textLength);
    entry.text[textLength] = '\0';
}
