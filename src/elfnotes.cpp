#include "elfnotes.h"

#include "bytereader.h"

#include <QList>

#include <cstring>
#include <set>
#include <tuple>

namespace {

// Three 32-bit words: name size, descriptor size and type.
const uint64_t noteHeaderSize = 12;
// Two 32-bit words, type and data size; the data follows.
const uint64_t propertyHeaderSize = 8;
const uint64_t propertyAlignment = 8;

// How far past offset the next multiple of alignment (a power of two) lies;
// never wraps, as offsets here stay below a file's size.
uint64_t alignedUp(uint64_t offset, uint64_t alignment)
{
    // With alignment 4, 13 becomes 16 and 16 stays 16.
    return (offset + alignment - 1) & ~(alignment - 1);
}

// One note: whether its owner is "GNU", its type and its descriptor.
struct Note
{
    bool gnu = false;
    uint32_t type = 0;
    ByteReader desc{nullptr, 0};
};

// The notes of one section or segment, in order, each taken from budget, the
// notes that all of a file's sections and segments may give together.
class NoteWalk
{
public:
    NoteWalk(const ByteReader& file, const FileRange& range, uint64_t alignment, uint64_t* noteBudget)
        : notes(file.slice(range.offset, range.size)), align(alignment == 8 ? 8 : 4), budget(noteBudget)
    {
    }

    bool next(Note* note)
    {
        if (*budget == 0)
            return false;
        --*budget;
        uint32_t nameSize = 0;
        uint32_t descSize = 0;
        if (!notes.u32(at, &nameSize) || !notes.u32(at + 4, &descSize) || !notes.u32(at + 8, &note->type))
            return false;
        const uint64_t nameAt = at + noteHeaderSize;
        const uint64_t descAt = alignedUp(nameAt + nameSize, align);
        if (!notes.fits(nameAt, nameSize) || !notes.fits(descAt, descSize))
            return false;
        uint64_t length = 0;
        const char* name = notes.string(nameAt, nameAt + nameSize, &length);
        note->gnu = length == 3 && std::memcmp(name, "GNU", 3) == 0;
        note->desc = notes.slice(descAt, descSize);
        at = alignedUp(descAt + descSize, align);
        return true;
    }

private:
    ByteReader notes;
    uint64_t align;
    uint64_t* budget;
    uint64_t at = 0;
};

void readProperties(const ByteReader& desc, PropertyNote* property)
{
    uint64_t at = 0;
    uint32_t type = 0;
    uint32_t size = 0;
    // Stops at the first property whose header or data does not fit. Unknown types are stepped
    // over, and a repeated type overwrites the earlier value.
    while (desc.u32(at, &type) && desc.u32(at + 4, &size) && desc.fits(at + propertyHeaderSize, size)) {
        const uint64_t data = at + propertyHeaderSize;
        if (type == GNU_PROPERTY_X86_FEATURE_1_AND && size == 4) {
            property->hasX86Features = true;
            property->x86Features = desc.u32At(data);
        } else if (type == GNU_PROPERTY_X86_ISA_1_NEEDED && size == 4) {
            property->hasIsaNeeded = true;
            property->isaNeeded = desc.u32At(data);
        }
        // Four data bytes at 8 end at 12, so the next property starts at 16.
        at = alignedUp(data + size, propertyAlignment);
    }
}

void takeNote(const Note& note, const TablePlace& place, ElfNotes* notes)
{
    ++notes->count;
    if (!note.gnu)
        return;
    if (note.type == NT_GNU_BUILD_ID && !notes->buildId.present) {
        notes->buildId.present = true;
        notes->buildId.place = place;
        notes->buildId.id = QByteArray(reinterpret_cast<const char*>(note.desc.at(0, note.desc.size())),
                                       qsizetype(note.desc.size()));
    } else if (note.type == NT_GNU_ABI_TAG && !notes->abiTag.present && note.desc.fits(0, 16)) {
        notes->abiTag = AbiTagNote{true, place, note.desc.u32At(0), note.desc.u32At(4), note.desc.u32At(8),
                                   note.desc.u32At(12)};
    } else if (note.type == NT_GNU_PROPERTY_TYPE_0 && !notes->property.present) {
        notes->property.present = true;
        notes->property.place = place;
        readProperties(note.desc, &notes->property);
    }
}

// The walks of one file's notes. Each note takes at least a header's bytes,
// so the file holds no more notes than its size gives room for: all walks
// together stop there, and a range walked before is not walked again, so
// that many headers over the same notes cost no more than one.
class NoteWalks
{
public:
    explicit NoteWalks(const ByteReader& bytes) : file(bytes), budget(bytes.size() / noteHeaderSize) {}

    void walk(const FileRange& range, uint64_t alignment, const TablePlace& place, ElfNotes* notes)
    {
        if (!walked.insert(std::make_tuple(range.offset, range.size, alignment == 8)).second)
            return;
        NoteWalk walk(file, range, alignment, &budget);
        Note note;
        while (walk.next(&note))
            takeNote(note, place, notes);
    }

private:
    const ByteReader& file;
    uint64_t budget;
    std::set<std::tuple<uint64_t, uint64_t, bool>> walked;
};

} // namespace

// Like readelf, the sections when there are any: they name the notes; the
// segments hold the same notes, grouped otherwise.
ElfNotes readNotes(const ByteReader& file, const std::vector<Elf64_Phdr>& programs, const SectionTable& sections)
{
    ElfNotes notes;
    NoteWalks walks(file);
    bool fromSections = false;
    for (size_t i = 1; i < sections.count(); ++i) {
        const Elf64_Shdr& section = sections.headers[i];
        if (section.sh_type != SHT_NOTE)
            continue;
        fromSections = true;
        walks.walk(sections.bytesOf(file, i), section.sh_addralign, TablePlace{TablePlace::Section, i}, &notes);
    }
    if (fromSections)
        return notes;
    for (size_t i = 0; i < programs.size(); ++i) {
        const Elf64_Phdr& program = programs[i];
        if (program.p_type == PT_NOTE)
            walks.walk(rangeInFile(file, program.p_offset, program.p_filesz), program.p_align,
                       TablePlace{TablePlace::Program, i}, &notes);
    }
    return notes;
}

// Bits 0 to 3 have names, the rest are shown in hex: 0x13 gives "x86-64-baseline, x86-64-v2,
// 0x10". No bits at all give "none".
QByteArray x86IsaLevels(uint32_t bits)
{
    static const char* const levels[] = {"x86-64-baseline", "x86-64-v2", "x86-64-v3", "x86-64-v4"};
    QList<QByteArray> names;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(bits & (1u << bit)))
            continue;
        names.append(bit < 4 ? QByteArray(levels[bit]) : "0x" + QByteArray::number(1u << bit, 16));
    }
    return names.isEmpty() ? QByteArray("none") : names.join(", ");
}
