#include "stringfinder.h"

#include "sharedwork.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <emmintrin.h>

#include <elf.h>

namespace {

// Pieces of a section are scanned on their own, each taking the runs that
// start in it; a megabyte is scanned in a fraction of a millisecond.
constexpr uint64_t pieceBytes = 1 << 20;

bool hasStrings(const Elf64_Shdr& header)
{
    if (header.sh_type == SHT_NOBITS)
        return false;
    if (header.sh_type == SHT_STRTAB)
        return true;
    return (header.sh_flags & SHF_ALLOC) && !(header.sh_flags & SHF_EXECINSTR);
}

struct Piece
{
    uint32_t section = 0;
    uint64_t start = 0; // into the section's bytes
    uint64_t end = 0;
};

// isStringCharacter as a table: the scan reads every byte of the data, and a
// look-up with one branch per byte keeps it at a few GB/s.
struct CharacterTable
{
    bool is[256];

    CharacterTable()
    {
        for (int c = 0; c < 256; ++c)
            is[c] = isStringCharacter(static_cast<unsigned char>(c));
    }
};

const CharacterTable& characters()
{
    static const CharacterTable table;
    return table;
}

uint64_t eightBytesAt(const unsigned char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether each of the eight bytes is printable ASCII (0x20 to 0x7e): no byte
// below 0x20, none above 0x7e, each test exact for the word as a whole. Most
// of a string table's and of a text's bytes pass eight at a time.
bool allPrintable(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t below = (word - ones * 0x20) & ~word & highs;
    const uint64_t above = ((word + ones * (0x7f - 0x7e)) | word) & highs;
    return (below | above) == 0;
}

// Where the run of string characters from at ends, no further than end.
uint64_t runEnd(const unsigned char* bytes, uint64_t at, uint64_t end, const bool* is)
{
    for (;;) {
        while (end - at >= 8 && allPrintable(eightBytesAt(bytes + at)))
            at += 8;
        if (at < end && is[bytes[at]])
            ++at;
        else
            return at;
    }
}

// Bit i tells whether the byte at + i is a string character, for the bytes
// before end; the bits past it are 0. Sixty-four bytes are classified without
// a branch on any of them: data where short printable runs and other bytes
// alternate would mispredict nearly every branch of a byte-by-byte walk.
uint64_t characterMask(const unsigned char* bytes, uint64_t at, uint64_t end, const bool* is)
{
    if (at >= end)
        return 0;
    if (end - at < 64) {
        uint64_t mask = 0;
        for (uint64_t i = 0; at + i < end; ++i)
            mask |= uint64_t(is[bytes[at + i]]) << i;
        return mask;
    }
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 16 * k));
        // Signed: the bytes from 0x80 on are below 0x20.
        const __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1f)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7f)));
        const __m128i spaces = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_or_si128(printable, spaces)))) << (16 * k);
    }
    return mask;
}

// Scans [piece.start, piece.end) of the section's bytes; a run that starts
// before the piece is its predecessor's, one that reaches past it is its own.
// Block by block, the bytes of runs long enough to list are found as a mask,
// and only the edges of those runs are visited.
void scanPiece(const Piece& piece, const unsigned char* bytes, uint64_t size, std::vector<FileStrings::Run>* found)
{
    const bool* is = characters().is;
    uint64_t at = piece.start;
    if (at > 0 && is[bytes[at - 1]])
        at = runEnd(bytes, at, piece.end, is);
    const auto keep = [&](uint64_t start, uint64_t end) {
        found->push_back(
            FileStrings::Run{uint32_t(start - piece.start), uint32_t(std::min<uint64_t>(end - start, UINT32_MAX))});
    };
    static_assert(shortestListedString == 4, "the windows below are four bytes long");
    // From here the byte before the block is none of a run: nothing carries in.
    uint64_t mask = characterMask(bytes, at, size, is);
    uint64_t carried = 0;    // bytes of this block in windows that started in the last one
    bool lastInRun = false;  // the last block's last byte
    bool open = false;
    uint64_t runStart = 0;
    uint64_t block = at;
    for (; block < piece.end; block += 64) {
        const uint64_t next = characterMask(bytes, block + 64, size, is);
        const unsigned __int128 both = mask | static_cast<unsigned __int128>(next) << 64;
        // Where four string characters in a row start, the window reaching into the next block.
        const uint64_t windows = uint64_t(both & both >> 1 & both >> 2 & both >> 3);
        const uint64_t inRuns = windows | windows << 1 | windows << 2 | windows << 3 | carried;
        uint64_t edges = inRuns ^ (inRuns << 1 | uint64_t(lastInRun));
        while (edges) {
            const uint64_t edge = block + uint64_t(__builtin_ctzll(edges));
            edges &= edges - 1;
            if (open) {
                keep(runStart, edge);
            } else if (edge >= piece.end) {
                return;
            } else {
                runStart = edge;
            }
            open = !open;
        }
        carried = windows >> 61 | windows >> 62 | windows >> 63;
        lastInRun = (inRuns >> 63) != 0;
        mask = next;
    }
    if (open)
        keep(runStart, runEnd(bytes, block, size, is));
}

} // namespace

bool isStringCharacter(unsigned char byte)
{
    return (byte >= 0x20 && byte < 0x7f) || byte == '\t' || byte == '\n' || byte == '\r';
}

FileStrings::FileStrings(const ByteReader& file, const SectionTable& table, bool relocatableFile, int threads)
    : bytes(file.at(0, file.size())), relocatable(relocatableFile)
{
    sections.reserve(table.count());
    for (size_t i = 0; i < table.count(); ++i) {
        const Elf64_Shdr& header = table.headers[i];
        sections.push_back(Section{table.names[i], header.sh_offset, header.sh_addr, (header.sh_flags & SHF_ALLOC) != 0});
    }
    std::vector<Piece> planned;
    uint64_t budget = 2 * uint64_t(file.size());
    for (size_t i = 1; i < table.count(); ++i) {
        const FileRange range = table.bytesOf(file, i);
        if (!hasStrings(table.headers[i]) || range.size == 0 || range.size > budget)
            continue;
        budget -= range.size;
        for (uint64_t start = 0; start < range.size; start += pieceBytes)
            planned.push_back(Piece{uint32_t(i), start, std::min(range.size, start + pieceBytes)});
    }
    std::vector<std::vector<Run>> found(planned.size());
    std::atomic<size_t> next{0};
    runShared(std::min(size_t(std::max(threads, 1)), planned.size()), [&] {
        for (size_t i = next++; i < planned.size(); i = next++) {
            const FileRange range = table.bytesOf(file, planned[i].section);
            scanPiece(planned[i], file.at(range.offset, range.size), range.size, &found[i]);
        }
    });
    size_t total = 0;
    for (const std::vector<Run>& part : found)
        total += part.size();
    runs.reserve(total);
    for (size_t i = 0; i < planned.size(); ++i) {
        if (found[i].empty())
            continue;
        const FileRange range = table.bytesOf(file, planned[i].section);
        pieces.push_back(PieceStart{range.offset + planned[i].start, planned[i].section, runs.size()});
        runs.insert(runs.end(), found[i].begin(), found[i].end());
    }
}

const FileStrings::PieceStart& FileStrings::_pieceOf(size_t index) const
{
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), index,
                                        [](size_t i, const PieceStart& piece) { return i < piece.firstRun; });
    return *std::prev(after);
}

FileString FileStrings::at(size_t index) const
{
    const PieceStart& piece = _pieceOf(index);
    return FileString{piece.offset + runs[index].offset, runs[index].length, piece.section};
}

QByteArrayView FileStrings::text(size_t index) const
{
    const FileString string = at(index);
    return QByteArrayView(reinterpret_cast<const char*>(bytes + string.offset), qsizetype(string.length));
}

QByteArray FileStrings::sectionName(size_t index) const
{
    return sections[_pieceOf(index).section].name;
}

uint64_t FileStrings::address(size_t index) const
{
    const FileString string = at(index);
    const Section& section = sections[string.section];
    return section.loaded ? section.address + (string.offset - section.offset) : 0;
}

QByteArray escapedString(QByteArrayView text, int limit)
{
    static const char digits[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(text.size() + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        QByteArray piece;
        if (c == '\\' || c == '"')
            piece = QByteArray("\\") + char(c);
        else if (c == '\t')
            piece = "\\t";
        else if (c == '\n')
            piece = "\\n";
        else if (c == '\r')
            piece = "\\r";
        else if (c < 0x20 || c >= 0x7f)
            piece = QByteArray("\\x") + digits[c >> 4] + digits[c & 0x0f];
        else
            piece = QByteArray(1, char(c));
        if (limit > 0 && out.size() + piece.size() > limit) {
            out += "\xe2\x80\xa6";
            break;
        }
        out += piece;
    }
    return out;
}

StringPlaces::StringPlaces(const ByteReader& file, const SectionTable& sections, bool relocatable)
{
    if (relocatable)
        ofSections.resize(sections.count(), Place{0, 0, nullptr, false});
    for (size_t i = 1; i < sections.count(); ++i) {
        const Elf64_Shdr& header = sections.headers[i];
        const FileRange range = sections.bytesOf(file, i);
        if (header.sh_type == SHT_NOBITS || !(header.sh_flags & SHF_ALLOC) || (header.sh_flags & SHF_EXECINSTR)
            || range.size == 0)
            continue;
        const Place place{header.sh_addr, range.size, file.at(range.offset, range.size),
                          (header.sh_flags & SHF_WRITE) != 0};
        if (relocatable)
            ofSections[i] = place;
        else if (header.sh_addr != 0)
            places.push_back(place);
    }
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.address < b.address; });
    // Overlapping sections (only a hostile table has them) keep the first.
    std::vector<Place> kept;
    for (const Place& place : places)
        if (kept.empty() || place.address - kept.back().address >= kept.back().size)
            kept.push_back(place);
    places = std::move(kept);
}

QByteArrayView StringPlaces::stringAt(uint64_t address) const
{
    auto after = std::upper_bound(places.begin(), places.end(), address,
                                  [](uint64_t at, const Place& p) { return at < p.address; });
    if (after == places.begin())
        return {};
    const Place& place = *std::prev(after);
    return _stringFrom(place, address - place.address);
}

QByteArrayView StringPlaces::stringInSection(size_t section, uint64_t offset) const
{
    return section < ofSections.size() ? _stringFrom(ofSections[section], offset) : QByteArrayView();
}

QByteArrayView StringPlaces::_stringFrom(const Place& place, uint64_t into)
{
    if (into >= place.size || !place.bytes)
        return {};
    const unsigned char* start = place.bytes + into;
    const uint64_t left = place.size - into;
    uint64_t length = 0;
    while (length < left && isStringCharacter(start[length]))
        ++length;
    if (length < (place.writable ? shortestListedString : 2) || length == left || start[length] != 0)
        return {};
    return QByteArrayView(reinterpret_cast<const char*>(start), qsizetype(length));
}
