#ifndef STRINGFINDER_H
#define STRINGFINDER_H

#include "bytereader.h"
#include "elfsections.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <vector>

// The characters a string is made of: printable ASCII, tab, line feed and
// carriage return.
bool isStringCharacter(unsigned char byte);

// Runs shorter than this are not listed as strings.
constexpr uint32_t shortestListedString = 4;

// A printable run of the file: length characters from offset, in the section
// of index section (the run stops at the section's end).
struct FileString
{
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t section = 0;
};

// The strings of a file as the Hex dump tab and the command line list them:
// the runs of at least shortestListedString characters in the loaded
// non-executable sections that have bytes in the file, and in the string
// tables, by section index then offset, each with its section's name and its
// address, its text read from the file's bytes, which must outlive it. The
// sections are cut into pieces that threads (at most threads) scan side by
// side; a hostile table of many sections over the same bytes stops being
// scanned past twice the file's size. A big program's hundreds of thousands
// of strings are kept in 8 bytes each.
class FileStrings
{
public:
    FileStrings() = default;
    // In a relocatable object every section starts at 0, and the references
    // into one name its index.
    FileStrings(const ByteReader& file, const SectionTable& sections, bool relocatable, int threads);

    size_t count() const { return runs.size(); }
    FileString at(size_t index) const;
    QByteArrayView text(size_t index) const;
    QByteArray sectionName(size_t index) const;
    // Where the string lies in memory; 0 when its section is not loaded.
    uint64_t address(size_t index) const;
    // The section the references to the string number its place in: its own
    // in a relocatable object, 0 elsewhere.
    uint32_t referenceSection(size_t index) const { return relocatable ? _pieceOf(index).section : 0; }

    // A string as kept: its start from its piece's, which a piece of a
    // megabyte keeps within 32 bits.
    struct Run
    {
        uint32_t offset;
        uint32_t length;
    };

private:
    struct Section
    {
        QByteArray name;
        uint64_t offset = 0;
        uint64_t address = 0;
        bool loaded = false;
    };
    // Where the strings of a piece that has any start, from firstRun on.
    struct PieceStart
    {
        uint64_t offset;
        uint32_t section;
        size_t firstRun;
    };
    const PieceStart& _pieceOf(size_t index) const;

    std::vector<Run> runs;
    std::vector<PieceStart> pieces;
    std::vector<Section> sections; // by index
    const unsigned char* bytes = nullptr; // the file's
    bool relocatable = false;
};

// A string's text on one line: tabs, line ends, quotes, backslashes and other
// bytes outside printable ASCII as escapes (\t, \n, \r, \", \\, \xNN). Past
// limit characters (0: none) the text is cut before an escape and "…" follows.
QByteArray escapedString(QByteArrayView text, int limit = 0);

// The string the bytes at an address lead to, for the annotation of code that
// loads it: where address lies in a loaded non-executable section and its
// bytes, from there, are string characters up to a NUL within the section,
// those characters (at least two; in a writable section, where pointers and
// counters whose bytes happen to be printable abound, at least
// shortestListedString); else empty. In a relocatable object, whose sections
// all start at 0, a place is a section and an offset into it. The file's
// bytes must outlive it.
class StringPlaces
{
public:
    StringPlaces() = default;
    StringPlaces(const ByteReader& file, const SectionTable& sections, bool relocatable);

    QByteArrayView stringAt(uint64_t address) const;
    QByteArrayView stringInSection(size_t section, uint64_t offset) const;

private:
    struct Place
    {
        uint64_t address;
        uint64_t size; // of the bytes in the file
        const unsigned char* bytes;
        bool writable;
    };
    static QByteArrayView _stringFrom(const Place& place, uint64_t into);

    std::vector<Place> places;     // a linked file's, by address, not overlapping
    std::vector<Place> ofSections; // an object's, by section index (size 0: none)
};

#endif // STRINGFINDER_H
