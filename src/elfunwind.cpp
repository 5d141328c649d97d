#include "elfunwind.h"

#include "bytereader.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

// The pointer encodings of the exception-handling tables: the low nibble is the
// value's format, the next three bits what it is relative to, the top bit an
// indirection.
const uint8_t encodingOmit = 0xff;
const uint8_t formatMask = 0x0f;
const uint8_t applicationMask = 0x70;
const uint8_t indirect = 0x80;

enum Format : uint8_t {
    absptr = 0x00,
    uleb128 = 0x01,
    udata2 = 0x02,
    udata4 = 0x03,
    udata8 = 0x04,
    signedAddress = 0x08,
    sleb128 = 0x09,
    sdata2 = 0x0a,
    sdata4 = 0x0b,
    sdata8 = 0x0c,
};

enum Application : uint8_t {
    absolute = 0x00,
    pcRelative = 0x10,
    dataRelative = 0x30,
};

// What relative pointers are taken from: the address of the section being read
// (for pc-relative values, plus the field's offset) and, when there is one, the
// base of data-relative values.
struct Bases
{
    uint64_t section = 0;
    std::optional<uint64_t> data;
};

// A cursor over one entry of a section: it never reads at or past end, and once
// a read fails every later one fails too.
class Cursor
{
public:
    Cursor(const ByteReader& reader, uint64_t start, uint64_t limit) : bytes(reader), at(start), end(limit) {}

    uint64_t offset() const { return at; }
    bool ok() const { return good; }

    uint64_t fixed(unsigned width)
    {
        uint64_t value = 0;
        if (!good || width > end - at) {
            good = false;
            return 0;
        }
        switch (width) {
        case 1: {
            uint8_t v = 0;
            bytes.u8(at, &v);
            value = v;
            break;
        }
        case 2: value = bytes.u16At(at); break;
        case 4: value = bytes.u32At(at); break;
        default: value = bytes.u64At(at); break;
        }
        at += width;
        return value;
    }

    uint8_t u8() { return uint8_t(fixed(1)); }

    // A LEB128 value takes at most ten bytes, enough for 64 bits; a longer one
    // is unreadable. So no field costs more than that to read, however many
    // entries of the sorted table name its FDE.
    uint64_t uleb() { return leb(false); }
    int64_t sleb() { return int64_t(leb(true)); }

    // A NUL-terminated string inside the entry of at most longest characters;
    // the cursor moves past its NUL. A longer one is unreadable, so that the
    // read stops after longest bytes however long the entry is.
    QByteArray string(int longest)
    {
        QByteArray text;
        while (good) {
            const uint8_t c = u8();
            if (!good || c == 0)
                break;
            if (text.size() == longest) {
                good = false;
                break;
            }
            text.append(char(c));
        }
        return text;
    }

private:
    uint64_t leb(bool isSigned)
    {
        const unsigned longest = 10 * 7;
        uint64_t value = 0;
        unsigned shift = 0;
        uint8_t byte = 0x80;
        while (good && (byte & 0x80)) {
            if (shift == longest) {
                good = false;
                return 0;
            }
            byte = u8();
            value |= uint64_t(byte & 0x7f) << shift;
            shift += 7;
        }
        if (isSigned && shift < 64 && (byte & 0x40))
            value |= ~uint64_t(0) << shift;
        return value;
    }

    const ByteReader& bytes;
    uint64_t at;
    uint64_t end;
    bool good = true;
};

uint64_t signExtend(uint64_t value, unsigned bits)
{
    const uint64_t sign = uint64_t(1) << (bits - 1);
    return (value ^ sign) - sign;
}

// Size in bytes of a fixed-width format, 0 for the LEB128 forms and unknown ones.
unsigned fixedWidth(uint8_t format)
{
    switch (format) {
    case udata2:
    case sdata2: return 2;
    case udata4:
    case sdata4: return 4;
    case absptr:
    case udata8:
    case signedAddress:
    case sdata8: return 8;
    default: return 0;
    }
}

// The raw value of one field in the format of encoding; nothing for a format
// this reader does not know.
std::optional<uint64_t> readFormat(Cursor& cursor, uint8_t encoding)
{
    const uint8_t format = encoding & formatMask;
    uint64_t value = 0;
    switch (format) {
    case uleb128: value = cursor.uleb(); break;
    case sleb128: value = uint64_t(cursor.sleb()); break;
    case sdata2: value = signExtend(cursor.fixed(2), 16); break;
    case sdata4: value = signExtend(cursor.fixed(4), 32); break;
    default:
        if (fixedWidth(format) == 0)
            return std::nullopt;
        value = cursor.fixed(fixedWidth(format));
        break;
    }
    if (!cursor.ok())
        return std::nullopt;
    return value;
}

// A pointer field: its value applied to its base. Text-, function-relative,
// aligned and indirect pointers are not used for code addresses by the
// toolchains of this platform; such a field gives nothing, as does a
// data-relative one without a data base.
std::optional<uint64_t> readPointer(Cursor& cursor, uint8_t encoding, const Bases& bases)
{
    if (encoding == encodingOmit || (encoding & indirect))
        return std::nullopt;
    const uint64_t fieldAddress = bases.section + cursor.offset();
    const std::optional<uint64_t> raw = readFormat(cursor, encoding);
    if (!raw)
        return std::nullopt;
    switch (encoding & applicationMask) {
    case absolute: return *raw;
    case pcRelative: return fieldAddress + *raw;
    case dataRelative:
        if (!bases.data)
            return std::nullopt;
        return *bases.data + *raw;
    default: return std::nullopt;
    }
}

// The frame of one CIE or FDE: its length field, the CIE id or CIE pointer
// after it, and where it ends. An entry must lie wholly inside its section.
struct Entry
{
    uint64_t idOffset = 0;
    unsigned idSize = 4;
    uint64_t end = 0;
    uint64_t id = 0;
    bool terminator = false;
};

std::optional<Entry> readEntry(const ByteReader& section, uint64_t offset)
{
    uint32_t length32 = 0;
    if (!section.u32(offset, &length32))
        return std::nullopt;
    Entry entry;
    uint64_t length = length32;
    entry.idOffset = offset + 4;
    if (length32 == 0) {
        entry.terminator = true;
        entry.end = entry.idOffset;
        return entry;
    }
    // The 64-bit form: the real length follows, and the CIE id or pointer is
    // 8 bytes wide.
    if (length32 == 0xffffffff) {
        if (!section.u64(offset + 4, &length))
            return std::nullopt;
        entry.idOffset = offset + 12;
        entry.idSize = 8;
    }
    if (length < entry.idSize || !section.fits(entry.idOffset, length))
        return std::nullopt;
    entry.end = entry.idOffset + length;
    entry.id = entry.idSize == 8 ? section.u64At(entry.idOffset) : section.u32At(entry.idOffset);
    return entry;
}

// What an FDE needs from its CIE: the encoding of its code range, and whether
// it describes a signal frame.
struct Cie
{
    uint8_t fdeEncoding = absptr;
    bool signalFrame = false;
};

// Skips one augmentation field 'P': its encoding, then a pointer in it.
bool skipPersonality(Cursor& cursor)
{
    const uint8_t encoding = cursor.u8();
    return cursor.ok() && readFormat(cursor, encoding).has_value();
}

// Reads the augmentation data of a "z" augmentation up to the FDE encoding.
// A letter this reader does not know ends the reading, as in the unwinder: its
// data is skipped through the augmentation length, and the encoding stays the
// default one unless an 'R' was still to come, in which case the CIE is unusable.
std::optional<Cie> readAugmentation(Cursor& cursor, const QByteArray& augmentation)
{
    Cie cie;
    const uint64_t length = cursor.uleb();
    const uint64_t dataStart = cursor.offset();
    for (int i = 1; i < augmentation.size() && cursor.ok(); ++i) {
        switch (augmentation[i]) {
        case 'R': cie.fdeEncoding = cursor.u8(); break;
        case 'L': cursor.u8(); break;
        case 'P':
            if (!skipPersonality(cursor))
                return std::nullopt;
            break;
        case 'S': cie.signalFrame = true; break;
        case 'B':
        case 'G': break;
        default:
            if (augmentation.indexOf('R', i) >= 0)
                return std::nullopt;
            i = int(augmentation.size());
            break;
        }
    }
    if (!cursor.ok() || cursor.offset() - dataStart > length)
        return std::nullopt;
    return cie;
}

// The toolchains write a few letters ("zR", "zPLR", "zRS"); a longer
// augmentation makes the CIE unusable, so that reading a CIE costs a bounded
// number of its bytes, however many FDEs name it and however long it is.
const int longestAugmentation = 16;

std::optional<Cie> readCie(const ByteReader& section, uint64_t offset)
{
    const std::optional<Entry> entry = readEntry(section, offset);
    if (!entry || entry->terminator || entry->id != 0)
        return std::nullopt;
    Cursor cursor(section, entry->idOffset + entry->idSize, entry->end);
    const uint8_t version = cursor.u8();
    if (version != 1 && version != 3 && version != 4)
        return std::nullopt;
    const QByteArray augmentation = cursor.string(longestAugmentation);
    if (version == 4) {
        cursor.u8(); // address size
        cursor.u8(); // segment selector size
    }
    cursor.uleb(); // code alignment
    cursor.sleb(); // data alignment
    if (version == 1)
        cursor.u8(); // return address register
    else
        cursor.uleb();
    if (!cursor.ok())
        return std::nullopt;
    if (augmentation.isEmpty())
        return Cie{};
    // Without the 'z' length the size of the augmentation data is unknown.
    if (augmentation[0] != 'z')
        return std::nullopt;
    return readAugmentation(cursor, augmentation);
}

// The bytes of one section that lie inside the file.
ByteReader sectionBytes(const ByteReader& file, const Elf64_Shdr& section)
{
    if (section.sh_type == SHT_NOBITS)
        return ByteReader(nullptr, 0);
    return file.slice(section.sh_offset, section.sh_size);
}

// The first section of that name; index 0 (the null section) when none.
size_t sectionNamed(const std::vector<QByteArray>& names, const char* name)
{
    for (size_t i = 1; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return 0;
}

class FrameReader
{
public:
    FrameReader(const ByteReader& section, const Bases& pointerBases) : frames(section), bases(pointerBases) {}

    // The FDE at offset. A CIE is read once while its slot of the cache holds it.
    std::optional<UnwindFunction> fdeAt(uint64_t offset)
    {
        const std::optional<Entry> entry = readEntry(frames, offset);
        if (!entry || entry->terminator || entry->id == 0)
            return std::nullopt;
        // The CIE pointer counts back from its own field; one that points before
        // the section is outside it, one that points at this entry finds no CIE.
        if (entry->id > entry->idOffset)
            return std::nullopt;
        const std::optional<Cie> cie = cieAt(entry->idOffset - entry->id);
        if (!cie)
            return std::nullopt;
        Cursor cursor(frames, entry->idOffset + entry->idSize, entry->end);
        const std::optional<uint64_t> start = readPointer(cursor, cie->fdeEncoding, bases);
        const std::optional<uint64_t> size = readFormat(cursor, cie->fdeEncoding);
        uint64_t end = 0;
        if (!start || !size || *size == 0 || __builtin_add_overflow(*start, *size, &end))
            return std::nullopt;
        return UnwindFunction{*start, *size, cie->signalFrame};
    }

    // Every FDE from the first entry on. The walk ends at an entry whose length
    // does not fit: the next one cannot be found. Each step moves forward by at
    // least one length field, so the walk ends within the section's size.
    void walk(std::vector<UnwindFunction>* functions)
    {
        uint64_t offset = 0;
        while (offset < frames.size()) {
            const std::optional<Entry> entry = readEntry(frames, offset);
            if (!entry)
                break;
            if (!entry->terminator && entry->id != 0)
                if (const std::optional<UnwindFunction> function = fdeAt(offset))
                    functions->push_back(*function);
            offset = entry->end;
        }
    }

private:
    // The CIEs read so far, a slot per offset's hash: FDEs name few CIEs, so a
    // few slots keep the table's read to one decode a CIE, while a hostile table
    // naming many cannot grow the cache; a CIE that loses its slot costs one more
    // bounded decode.
    struct CachedCie
    {
        uint64_t offset = 0;
        bool filled = false;
        std::optional<Cie> cie;
    };
    static constexpr unsigned cieSlotBits = 6;

    std::optional<Cie> cieAt(uint64_t offset)
    {
        CachedCie& slot = cies[size_t((offset * 0x9e3779b97f4a7c15ull) >> (64 - cieSlotBits))];
        if (!slot.filled || slot.offset != offset)
            slot = CachedCie{offset, true, readCie(frames, offset)};
        return slot.cie;
    }

    const ByteReader& frames;
    Bases bases;
    std::array<CachedCie, size_t(1) << cieSlotBits> cies{};
};

// The FDEs that the sorted table of ".eh_frame_hdr" points at. A table entry is
// taken when its FDE lies in ".eh_frame" and starts where the table says; a
// table count larger than the section is cut to the entries that fit, and a
// header this reader cannot read gives no table.
void readSortedTable(const ByteReader& header, uint64_t headerAddress, uint64_t framesAddress,
                     FrameReader* frames, std::vector<UnwindFunction>* functions)
{
    const Bases bases{headerAddress, headerAddress};
    Cursor cursor(header, 0, header.size());
    const uint8_t version = cursor.u8();
    const uint8_t framePointerEncoding = cursor.u8();
    const uint8_t countEncoding = cursor.u8();
    const uint8_t tableEncoding = cursor.u8();
    if (!cursor.ok() || version != 1 || !readPointer(cursor, framePointerEncoding, bases))
        return;
    const unsigned width = fixedWidth(tableEncoding & formatMask);
    const std::optional<uint64_t> count = readPointer(cursor, countEncoding, bases);
    if (!count || tableEncoding == encodingOmit || width == 0)
        return;
    const uint64_t entries = std::min<uint64_t>(*count, (header.size() - cursor.offset()) / (2 * width));
    for (uint64_t i = 0; i < entries; ++i) {
        const std::optional<uint64_t> start = readPointer(cursor, tableEncoding, bases);
        const std::optional<uint64_t> fde = readPointer(cursor, tableEncoding, bases);
        if (!start || !fde || *fde < framesAddress)
            continue;
        const std::optional<UnwindFunction> function = frames->fdeAt(*fde - framesAddress);
        if (function && function->start == *start)
            functions->push_back(*function);
    }
}

} // namespace

std::vector<UnwindFunction> unwindFunctions(const ByteReader& file, const std::vector<Elf64_Shdr>& sections,
                                            const std::vector<QByteArray>& names, bool relocatable)
{
    std::vector<UnwindFunction> functions;
    if (relocatable || names.size() != sections.size())
        return functions;
    const size_t framesIndex = sectionNamed(names, ".eh_frame");
    if (framesIndex == 0)
        return functions;
    const Elf64_Shdr& framesSection = sections[framesIndex];
    const ByteReader frames = sectionBytes(file, framesSection);

    // Data-relative pointers in ".eh_frame" count from the GOT.
    Bases bases{framesSection.sh_addr, std::nullopt};
    if (const size_t got = sectionNamed(names, ".got"))
        bases.data = sections[got].sh_addr;
    FrameReader reader(frames, bases);
    reader.walk(&functions);
    if (const size_t headerIndex = sectionNamed(names, ".eh_frame_hdr"))
        readSortedTable(sectionBytes(file, sections[headerIndex]), sections[headerIndex].sh_addr,
                        framesSection.sh_addr, &reader, &functions);

    std::sort(functions.begin(), functions.end(), [](const UnwindFunction& a, const UnwindFunction& b) {
        return a.start != b.start ? a.start < b.start : a.size < b.size;
    });
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
    return functions;
}
