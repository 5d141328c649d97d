#ifndef BYTEPLACES_H
#define BYTEPLACES_H

#include "bytereader.h"
#include "fileregions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class ElfData;
class SymbolCode;

// One level of what a byte belongs to: its kind ("segment", "header",
// "entry", "field", "section", "symbol", "instruction", "uncovered") and a
// line that names it ("p_flags of program header 3").
struct ByteLevel
{
    QByteArray kind;
    QString text;
};

// What a byte of the file is, from the outermost structure that holds it to
// the innermost: the segments, then the header or header table with its entry
// and field, then the sections with their table entry and field, the symbol
// and the instruction. With it, the header record the byte lies in and the
// instruction, for the windows to open them.
struct BytePlace
{
    enum Record
    {
        NoRecord,
        FileHeader,
        ProgramHeader,
        SectionHeader,
    };
    QList<ByteLevel> levels;
    Record record = NoRecord;
    size_t recordIndex = 0;
    // The section whose code store holds the byte's instruction, by index, and
    // the instruction's address; 0 for none.
    uint32_t codeSection = 0;
    uint64_t instructionAddress = 0;

    // The levels on one line, outermost first, for a status bar.
    QString oneLine() const;
};

struct ByteRange
{
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Where an address lies in the file: its offset, or, for an address of a
// section without file contents (.bss), that section and the symbol there.
struct AddressPlace
{
    bool inFile = false;
    uint64_t offset = 0;
    // Set when the address lies in memory the file gives no bytes for.
    QByteArray section;
    QString symbol;
};

// The byte view's knowledge of the file: its layout and region map, read from
// the bytes, with the model's symbols and decoded code when there is one. The
// bytes (and the model) must outlive it. Queries build look-up tables on first
// use and are made from one thread at a time.
class BytePlaces
{
public:
    BytePlaces(const ByteReader& file, const ElfData* data = nullptr);
    ~BytePlaces();
    BytePlaces(const BytePlaces&) = delete;
    BytePlaces& operator=(const BytePlaces&) = delete;

    const ByteReader& file() const { return bytes; }
    const FileLayout& layout() const { return fileLayout; }
    const FileRegions& regions() const { return map; }

    // What the byte at offset belongs to; no levels past the file's end.
    BytePlace describe(uint64_t offset) const;

    // The bytes of a header record: the identification, the file header, a
    // table entry; empty when it lies outside the file.
    ByteRange identificationBytes() const;
    ByteRange recordBytes(BytePlace::Record record, size_t index) const;
    // A section's or a segment's contents in the file; empty for one without.
    ByteRange sectionBytes(size_t index) const;
    ByteRange segmentBytes(size_t index) const;
    // The file bytes of a symbol of section sectionIndex at value (an offset
    // into its section in an object file), size bytes long (at least one).
    std::optional<ByteRange> symbolBytes(size_t sectionIndex, uint64_t value, uint64_t size) const;
    // The address a byte is loaded at, by its section or else its segment.
    std::optional<uint64_t> addressOf(uint64_t offset) const;
    AddressPlace placeOfAddress(uint64_t address) const;
    // Whether a loaded section of data (not code) holds address, with file
    // contents or without (.bss).
    bool holdsData(uint64_t address) const;
    // The index of the section named name, the first of that name; -1 for none.
    int sectionNamed(const QByteArray& name) const;

private:
    struct NamedSymbol
    {
        uint64_t address;
        uint64_t size;
        uint32_t section;
        QByteArray name;
    };
    struct CodeSpan
    {
        uint64_t start;
        uint64_t end;
        const SymbolCode* code;
    };

    void _headerLevels(uint64_t offset, BytePlace* place) const;
    void _sectionLevels(size_t index, uint64_t offset, BytePlace* place) const;
    void _tableEntryLevels(size_t index, uint64_t offset, QList<ByteLevel>* levels) const;
    void _symbolLevel(size_t section, uint64_t address, QList<ByteLevel>* levels) const;
    void _instructionLevel(size_t section, uint64_t address, BytePlace* place) const;
    const NamedSymbol* _symbolAt(size_t section, uint64_t address) const;
    QString _symbolName(size_t index, uint64_t symbol) const;
    const std::vector<CodeSpan>& _codeSpans(uint32_t section) const;
    QString _sectionName(size_t index) const;
    uint64_t _sectionAddress(size_t index, uint64_t offset) const;

    ByteReader bytes;
    const ElfData* elfData;
    FileLayout fileLayout;
    FileRegions map;
    mutable bool symbolsRead = false;
    mutable std::vector<NamedSymbol> symbols;
    mutable QHash<uint32_t, std::vector<CodeSpan>> codeSpans;
};

// A header field's name at a place of its record ("e_entry", "p_flags"); empty
// past the record's fields.
const char* fileHeaderField(uint64_t at);
const char* programHeaderField(uint64_t at);
const char* sectionHeaderField(uint64_t at);
// The number an instruction's text holds as an immediate operand, in AT&T
// syntax ("mov $0x404028,%edi"), the first when there are several; none
// without one.
std::optional<uint64_t> absoluteOperand(QByteArrayView text);
// A program header's type as readelf names it ("LOAD", "GNU_STACK"), else its number.
QString programTypeName(uint32_t type);

#endif // BYTEPLACES_H
