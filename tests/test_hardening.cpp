// The hardening summary: the readers of the dynamic section and the notes on
// hand-laid bytes, the summary of fixtures built with and without each
// hardening flag, the window's "Hardening" entry and its dialogs, and the
// command-line tool's exit codes.

#include "dialogelfhardening.h"
#include "elfdynamic.h"
#include "elfnotes.h"
#include "mdielf.h"
#include "windows_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Little-endian bytes of value, lowest byte first: le(0x1000, 4) gives 00 10 00 00. The files are
// built byte by byte this way, so their content doesn't depend on the padding of a struct. width
// may be at most 8, since a shift by 64 is undefined in C++; higher bytes that don't fit are
// dropped.
QByteArray le(uint64_t value, int width)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char(value >> (8 * i)));
    return bytes;
}

// ---------------------------------------------------------------------------
// A dynamic section laid out by hand: the string table at offset 0, the entries
// after it, one PT_LOAD over everything at loadAddress and a PT_DYNAMIC over
// the entries (or, with sectionsOnly, a SHT_DYNAMIC section and an allocated
// string table section instead of segments).

const uint64_t loadAddress = 0x400000;

// One case starts from a good layout and changes a field or an entry; bytes(), programs() and
// sections() then derive their answers from the fields as they stand at the call. The overrides
// let the headers disagree with the bytes, which is what the malformed cases need.
struct DynamicLayout
{
    // Raw string table bytes. Nothing here adds a NUL, so a layout can leave the last string
    // unterminated.
    QByteArray strings;
    // Tag and value of each entry in file order, 16 bytes apiece. The position in this list is the
    // number that the expected texts show after '@'.
    QList<QPair<int64_t, uint64_t>> entries;
    // Moves the description from segments to sections: programs() turns empty and sections() gains
    // its two entries, so the reader has only one of the two routes to work with.
    bool sectionsOnly = false;
    // Changes after the layout: the PT_DYNAMIC's size and offset, the file's length.
    int64_t dynamicSize = -1;
    // 0 means the true place right after the strings, so an offset of 0 can't be asked for. The
    // two sizes use a negative value for "unchanged" and can be set to 0.
    uint64_t dynamicOffset = 0;
    // A length above the real one changes nothing, because left() then returns all the bytes.
    int64_t fileSize = -1;

    // No alignment is added. With the 39 bytes of the control string table the first entry lies at
    // the odd offset 39, so the reader also has to cope with unaligned entries.
    uint64_t entriesAt() const { return uint64_t(strings.size()); }

    QByteArray bytes() const
    {
        QByteArray file = strings;
        for (const auto& entry : entries)
            file += le(uint64_t(entry.first), 8) + le(entry.second, 8);
        // The cut is made after everything is laid out, while the headers still describe the full
        // layout. That is how a truncated file arises.
        return fileSize < 0 ? file : file.left(int(fileSize));
    }

    std::vector<Elf64_Phdr> programs() const
    {
        if (sectionsOnly)
            return {};
        // Zero initialisation matters: p_offset stays 0, so loadAddress maps to the start of the
        // file, where the strings are. An address a is at file offset a - 0x400000.
        Elf64_Phdr load{};
        load.p_type = PT_LOAD;
        load.p_vaddr = loadAddress;
        // Covers strings and entries exactly, 39 + 16 * 8 = 167 bytes for the control. This is
        // also the limit for a DT_STRSZ that claims more.
        load.p_filesz = uint64_t(strings.size()) + 16 * uint64_t(entries.size());
        Elf64_Phdr dynamic{};
        dynamic.p_type = PT_DYNAMIC;
        dynamic.p_offset = dynamicOffset ? dynamicOffset : entriesAt();
        // A dynamicSize of 0 or more is taken as given, even when it isn't a multiple of 16 or
        // runs far past the file.
        dynamic.p_filesz = dynamicSize >= 0 ? uint64_t(dynamicSize) : 16 * uint64_t(entries.size());
        return {load, dynamic};
    }

    SectionTable sections() const
    {
        SectionTable table;
        // Index 0 is the null section that ELF reserves, with an empty name beside it. headers and
        // names are parallel, so both must grow together; the string table becomes section 1 and
        // the dynamic section 2.
        table.headers.resize(1);
        table.names.resize(1);
        if (!sectionsOnly)
            return table;
        Elf64_Shdr strtab{};
        strtab.sh_type = SHT_STRTAB;
        // The section plays the part of the PT_LOAD here: it is flagged as occupying memory and
        // has an address, so the address in DT_STRTAB can be turned into a file offset. Its
        // sh_offset stays 0, where the strings begin.
        strtab.sh_flags = SHF_ALLOC;
        strtab.sh_addr = loadAddress;
        strtab.sh_size = uint64_t(strings.size());
        Elf64_Shdr dynamic{};
        dynamic.sh_type = SHT_DYNAMIC;
        // sh_link is left at 0, so this header doesn't lead to the string table; the entries' own
        // DT_STRTAB has to.
        dynamic.sh_offset = entriesAt();
        dynamic.sh_size = 16 * uint64_t(entries.size());
        table.headers.push_back(strtab);
        table.headers.push_back(dynamic);
        table.names.push_back(".dynstr");
        table.names.push_back(".dynamic");
        return table;
    }
};

// Strings as "text@entry", comma-separated, or "outside@entry" where the offset missed the string
// table. The entry number stays in both forms, so a test also sees which entry a string came from.
// An empty list gives empty text.
QString describe(const std::vector<DynamicString>& strings)
{
    QStringList texts;
    for (const DynamicString& s : strings)
        texts.append(s.inTable ? QString::fromLatin1(s.text) + QLatin1Char('@') + QString::number(s.entry)
                               : QStringLiteral("outside@") + QString::number(s.entry));
    return texts.join(QLatin1Char(','));
}

// Starts with a space and is empty for an absent value, so the caller can chain these without
// separators. DF_BIND_NOW in entry 6 becomes " flags 0x8@6". A value that is present but zero
// still shows, as in "textrel 0x0@7".
QString describe(const char* name, const DynamicValue& value)
{
    return value.present ? QStringLiteral(" %1 0x%2@%3").arg(QLatin1String(name)).arg(value.value, 0, 16).arg(value.entry)
                         : QString();
}

// "entries N; needed ...; soname ...; rpath ...; runpath ..." and the flags present.
QString describe(const DynamicSection& d)
{
    // The four texts go into one arg() call, which replaces all its markers in a single pass. With
    // chained calls, a '%' followed by a digit inside a string from the file could be taken for a
    // marker.
    return QStringLiteral("entries %1; needed %2; soname %3; rpath %4; runpath %5;")
               .arg(d.entries)
               .arg(describe(d.needed), describe(d.soname), describe(d.rpath), describe(d.runpath))
           + describe("flags", d.flags) + describe("flags1", d.flags1) + describe("bindnow", d.bindNow)
           + describe("textrel", d.textrel);
}

// A string table "\0libc.so.6\0libm.so.6\0$ORIGIN\0libx.so.1\0" and entries naming it.
DynamicLayout controlDynamic()
{
    DynamicLayout layout;
    // The length is given because the literal starts with a NUL and would otherwise be read as
    // empty. The strings start at 1, 11, 21 and 29, and the last NUL is at 38, hence 39 bytes.
    layout.strings = QByteArray("\0libc.so.6\0libm.so.6\0$ORIGIN\0libx.so.1\0", 39);
    // The cases below address these by index: 0 and 1 DT_NEEDED, 2 DT_SONAME, 3 DT_RUNPATH, 4
    // DT_STRTAB, 5 DT_STRSZ, 6 DT_FLAGS, 7 DT_NULL. Reordering them would change what each case
    // modifies and the '@' numbers it expects.
    layout.entries = {{DT_NEEDED, 1},  {DT_NEEDED, 11}, {DT_SONAME, 29},          {DT_RUNPATH, 21},
                      {DT_STRTAB, loadAddress}, {DT_STRSZ, 39}, {DT_FLAGS, DF_BIND_NOW}, {DT_NULL, 0}};
    return layout;
}

// ---------------------------------------------------------------------------
// Notes laid out by hand in sections (or segments) of one file.

QByteArray note(const QByteArray& name, uint32_t type, const QByteArray& desc, int align)
{
    // The header's sizes are those before padding, and the name's size counts its NUL. For "GNU"
    // that is 4, so header and name take 12 + 4 = 16 bytes and the descriptor starts at 16 for an
    // alignment of 4 or 8.
    QByteArray bytes = le(uint64_t(name.size() + 1), 4) + le(uint64_t(desc.size()), 4) + le(type, 4) + name + '\0';
    while (bytes.size() % align)
        bytes += '\0';
    bytes += desc;
    // Padding is measured from the start of the note. Because the end is padded too, the length is
    // a multiple of align and notes can be joined with + and stay aligned. align must not be 0.
    while (bytes.size() % align)
        bytes += '\0';
    return bytes;
}

// One property record: type, data size 4, the value, and 4 zero bytes that bring it to 16. The
// data size leaves the padding out, so a reader has to round up to 8 to find the next record.
QByteArray propertyBytes(uint32_t type, uint32_t value)
{
    return le(type, 4) + le(4, 4) + le(value, 4) + le(0, 4);
}

// A run of notes and the alignment its header will declare. The notes inside must have been built
// with the same alignment, or a reader that follows the header looks for the second note in the
// wrong place.
struct NoteArea
{
    QByteArray bytes;
    uint64_t align;
};

// What readNotes takes as input: the bytes and both header tables. noteFile fills one of the
// tables with the areas; the other holds no notes.
struct NoteFile
{
    QByteArray bytes;
    std::vector<Elf64_Phdr> programs;
    SectionTable sections;
};

// The areas one after the other, as SHT_NOTE sections or as PT_NOTE segments.
NoteFile noteFile(const QList<NoteArea>& areas, bool segments)
{
    NoteFile file;
    // The null section is added in both modes. It makes the first area section 1, whereas the
    // first area as a segment is program 0, which explains the different numbers in the expected
    // texts.
    file.sections.headers.resize(1);
    file.sections.names.resize(1);
    for (const NoteArea& area : areas) {
        if (segments) {
            Elf64_Phdr program{};
            program.p_type = PT_NOTE;
            // The offset is the length so far, so it must be taken before the area's bytes are
            // appended at the end of the loop.
            program.p_offset = uint64_t(file.bytes.size());
            program.p_filesz = uint64_t(area.bytes.size());
            program.p_align = area.align;
            file.programs.push_back(program);
        } else {
            Elf64_Shdr section{};
            section.sh_type = SHT_NOTE;
            section.sh_offset = uint64_t(file.bytes.size());
            section.sh_size = uint64_t(area.bytes.size());
            section.sh_addralign = area.align;
            file.sections.headers.push_back(section);
            file.sections.names.push_back(".note");
        }
        file.bytes += area.bytes;
    }
    return file;
}

// Names the header table and the index in it, so that a test tells a note found through a section
// from the same note found through a segment.
QString describe(const TablePlace& place)
{
    return place.table == TablePlace::Program ? QStringLiteral("program %1").arg(place.index)
                                              : QStringLiteral("section %1").arg(place.index);
}

// "notes N" and each kind found, with where it lies.
QString describe(const ElfNotes& n)
{
    QString text = QStringLiteral("notes %1").arg(n.count);
    if (n.buildId.present)
        text += QStringLiteral("; build-id %1 in %2").arg(QString::fromLatin1(n.buildId.id.toHex()), describe(n.buildId.place));
    if (n.abiTag.present)
        text += QStringLiteral("; abi %1 %2.%3.%4 in %5")
                    .arg(n.abiTag.os)
                    .arg(n.abiTag.major)
                    .arg(n.abiTag.minor)
                    .arg(n.abiTag.patch)
                    .arg(describe(n.abiTag.place));
    // A property note can be present without features or ISA bits. The cases with damaged property
    // data rely on this: the note is still reported with its place, but nothing follows it.
    if (n.property.present) {
        text += QStringLiteral("; property in ") + describe(n.property.place);
        if (n.property.hasX86Features)
            text += QStringLiteral(" features 0x%1").arg(n.property.x86Features, 0, 16);
        if (n.property.hasIsaNeeded)
            text += QStringLiteral(" isa 0x%1").arg(n.property.isaNeeded, 0, 16);
    }
    return text;
}

// Bits 1 and 2 together, shown as "features 0x3".
const uint32_t ibtShstk = GNU_PROPERTY_X86_FEATURE_1_IBT | GNU_PROPERTY_X86_FEATURE_1_SHSTK;

// A well-formed property note with both bits set. Built with alignment 8 it is 32 bytes long: 16
// of header and name, then one property record of 16.
QByteArray featuresNote(int align)
{
    return note("GNU", NT_GNU_PROPERTY_TYPE_0, propertyBytes(GNU_PROPERTY_X86_FEATURE_1_AND, ibtShstk), align);
}

// ---------------------------------------------------------------------------
// The summary of an opened file.

QList<elfHardeningItem> summaryOf(const QString& fixture)
{
    OpenedFixture opened(fixture);
    // The items are returned by value, so they outlive the opened fixture, which goes away at the
    // end of this function. A fixture that doesn't open gives an empty list, which then fails the
    // comparison in the caller.
    return opened.result == OpenedElf::Opened ? opened.elfData->getHardening() : QList<elfHardeningItem>{};
}

QByteArray valueOf(const QList<elfHardeningItem>& items, const QByteArray& name)
{
    for (const elfHardeningItem& item : items)
        if (item.name == name)
            return item.value;
    // A text that no expected value uses, so a missing item fails with a readable message and
    // can't be mistaken for an item whose value is "-".
    return "(no such item)";
}

// Keeps the order of the summary, so comparing the result checks the order of the items as well as
// which ones are there.
QStringList namesOf(const QList<elfHardeningItem>& items)
{
    QStringList names;
    for (const elfHardeningItem& item : items)
        names.append(QString::fromLatin1(item.name));
    return names;
}

// The summary of bytes opened as the intake opens a file's.
QList<elfHardeningItem> summaryOfBytes(const QByteArray& bytes)
{
    OpenedElf opened;
    if (opened.read(QStringLiteral("edited"), bytes.constData(), static_cast<unsigned long>(bytes.size()))
            != OpenedElf::Opened
        || opened.parse() != OpenedElf::Opened)
        return {};
    return opened.getElfData()->getHardening();
}

const elfHardeningItem* itemNamed(const QList<elfHardeningItem>& items, const QByteArray& name)
{
    for (const elfHardeningItem& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// The fixture without its section header table, as a loader sees it.
QByteArray withoutSectionHeaders(const QString& fixture)
{
    ElfImage image(readFixture(fixture));
    image.setHeader(&Elf64_Ehdr::e_shoff, 0);
    image.setHeader(&Elf64_Ehdr::e_shnum, 0);
    image.setHeader(&Elf64_Ehdr::e_shstrndx, 0);
    return image.bytes;
}

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QString errors;
};

ToolRun runInspect(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(QUARNEL_INSPECT), arguments);
    ToolRun run;
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.out = tool.readAllStandardOutput();
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

QStringList linesOf(const QByteArray& text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Lets Qt Test store these types in data columns. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace and before the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(DynamicLayout)
Q_DECLARE_METATYPE(NoteFile)

class TestHardening : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests in the order declared. A slot whose name ends in
    // _data is not a test: it runs first and supplies the rows for the slot with the same name, so
    // the two must be renamed together.
    void dynamicSection_data();
    void dynamicSection();
    void dynamicStringsCostTheFileOnce();

    void notes_data();
    void notes();

    void fixtureItems_data();
    void fixtureItems();
    void objectsShowOnlyWhatApplies();
    void evidenceNamesItsRecord_data();
    void evidenceNamesItsRecord();
    void unknownWhereEvidenceIsMissing_data();
    void unknownWhereEvidenceIsMissing();
    void toolReadsWhatTheWindowShows_data();
    void toolReadsWhatTheWindowShows();
    void writableRunPath();
    void relroAsTheProgramRuns_data();
    void relroAsTheProgramRuns();

    void explorerEntryOpensSummaryAndRecords();
    void characteristicsListTheItems();
    void dialogShowsUnknownItems();

    void inspectTool_data();
    void inspectTool();
    void inspectToolOverManyFiles();
    void inspectToolJson();
    void inspectToolEscapes();
    void rowsAlikeOnAnyCpuCount();
    void inspectToolRowParts_data();
    void inspectToolRowParts();
};

// ---------------------------------------------------------------------------

void TestHardening::dynamicSection_data()
{
    QTest::addColumn<DynamicLayout>("layout");
    QTest::addColumn<QString>("expected");

    // A new row starts from controlDynamic() and changes one thing, so the difference between its
    // expected text and controlText is the effect of that change.
    const auto add = [](const char* name, const DynamicLayout& layout, const QString& expected) {
        QTest::newRow(name) << layout << expected;
    };
    const QString controlText = QStringLiteral(
        "entries 8; needed libc.so.6@0,libm.so.6@1; soname libx.so.1@2; rpath ; runpath $ORIGIN@3; flags 0x8@6");
    add("control", controlDynamic(), controlText);
    {
        DynamicLayout layout = controlDynamic();
        layout.sectionsOnly = true;
        add("no segments: entries and strings through the sections", layout, controlText);
    }
    {
        DynamicLayout layout = controlDynamic();
        // DT_TEXTREL goes in before the DT_NULL, which moves to index 8, and a DT_NEEDED follows
        // at index 9. The count is 9 because the DT_NULL itself is counted; the extra DT_NEEDED
        // must not show.
        layout.entries.insert(7, {DT_TEXTREL, 0});
        layout.entries.append({DT_NEEDED, 1});
        add("entries after DT_NULL are not read", layout,
            "entries 9; needed libc.so.6@0,libm.so.6@1; soname libx.so.1@2; rpath ; runpath $ORIGIN@3; flags 0x8@6 "
            "textrel 0x0@7");
    }
    {
        DynamicLayout layout = controlDynamic();
        // DT_STRTAB moves to index 6 and DT_STRSZ and DT_FLAGS each move up one, hence flags at 5.
        // Strings can't be resolved while the entries are first passed over, since the table's
        // address comes later.
        layout.entries.move(4, 6);
        add("DT_STRTAB after the entries that name strings", layout,
            "entries 8; needed libc.so.6@0,libm.so.6@1; soname libx.so.1@2; rpath ; runpath $ORIGIN@3; flags 0x8@5");
    }
    {
        DynamicLayout layout = controlDynamic();
        // The new entry takes index 6 with the value 4 and pushes the original to 7. The result
        // must be 0x8@7, neither the first value nor the two combined.
        layout.entries.insert(6, {DT_FLAGS, DF_TEXTREL});
        add("a repeated tag counts by its last entry", layout,
            "entries 9; needed libc.so.6@0,libm.so.6@1; soname libx.so.1@2; rpath ; runpath $ORIGIN@3; flags 0x8@7");
    }
    {
        DynamicLayout layout = controlDynamic();
        // Offsets 0 to 13 remain. The string at 11 keeps the bytes 11, 12 and 13, "lib", while
        // those at 21 and 29 start beyond the end.
        layout.entries[5].second = 14;
        add("DT_STRSZ cuts a string and leaves the later ones outside", layout,
            "entries 8; needed libc.so.6@0,lib@1; soname outside@2; rpath ; runpath outside@3; flags 0x8@6");
    }
    {
        DynamicLayout layout = controlDynamic();
        layout.entries[5].second = 0;
        add("DT_STRSZ 0", layout,
            "entries 8; needed outside@0,outside@1; soname outside@2; rpath ; runpath outside@3; flags 0x8@6");
    }
    {
        DynamicLayout layout = controlDynamic();
        layout.entries[5].second = ~0ULL;
        add("DT_STRSZ past the end of the file: the segment bounds the table", layout, controlText);
    }
    {
        DynamicLayout layout = controlDynamic();
        layout.entries[0].second = 0x7fffffff;
        add("DT_NEEDED offset outside the string table", layout,
            "entries 8; needed outside@0,libm.so.6@1; soname libx.so.1@2; rpath ; runpath $ORIGIN@3; flags 0x8@6");
    }
    {
        DynamicLayout layout = controlDynamic();
        layout.entries[4].second = 0x10;
        add("DT_STRTAB outside every segment", layout,
            "entries 8; needed outside@0,outside@1; soname outside@2; rpath ; runpath outside@3; flags 0x8@6");
    }
    {
        DynamicLayout layout = controlDynamic();
        // Adding even a small table size to this address wraps past 2^64, so a bounds check
        // written as address + size would see a small number and accept it.
        layout.entries[4].second = ~0ULL - 2;
        add("DT_STRTAB near the top of the address space", layout,
            "entries 8; needed outside@0,outside@1; soname outside@2; rpath ; runpath outside@3; flags 0x8@6");
    }
    {
        DynamicLayout layout = controlDynamic();
        layout.entries.removeAt(4);
        // The same index twice: once DT_STRTAB is gone, DT_STRSZ has moved down to 4. DT_FLAGS
        // ends up there after both removals.
        layout.entries.removeAt(4);
        add("no DT_STRTAB", layout,
            "entries 6; needed outside@0,outside@1; soname outside@2; rpath ; runpath outside@3; flags 0x8@4");
    }
    {
        DynamicLayout layout = controlDynamic();
        // 57 bytes hold three whole entries and 9 bytes of the fourth. DT_RUNPATH is the fourth
        // and disappears; DT_STRTAB is never reached, so the names that were read have no table.
        layout.dynamicSize = 16 * 3 + 9;
        add("PT_DYNAMIC size not a multiple of 16: the partial entry is not read", layout,
            "entries 3; needed outside@0,outside@1; soname outside@2; rpath ; runpath ;");
    }
    {
        DynamicLayout layout = controlDynamic();
        // The DT_NULL ends the walk long before the claimed size, so the result equals the
        // control.
        layout.dynamicSize = int64_t(1) << 40;
        add("PT_DYNAMIC size past the end of the file", layout, controlText);
    }
    {
        DynamicLayout layout = controlDynamic();
        // So large that adding an entry's size or index to it must not be allowed to pass a bounds
        // check; the result is an empty section, not an error.
        layout.dynamicOffset = 0x7fffffffffff0000ULL;
        add("PT_DYNAMIC offset past the end of the file", layout,
            "entries 0; needed ; soname ; rpath ; runpath ;");
    }
    {
        DynamicLayout layout = controlDynamic();
        layout.entries.removeLast();
        // bytes() is called while fileSize is still -1 and so gives the full 39 + 7 * 16 = 151
        // bytes. Cut to 148, the file holds six whole entries and 13 bytes of DT_FLAGS, which is
        // therefore not read.
        layout.fileSize = int64_t(layout.bytes().size()) - 3;
        add("no DT_NULL, the file cut inside the last entry", layout,
            "entries 6; needed libc.so.6@0,libm.so.6@1; soname libx.so.1@2; rpath ; runpath $ORIGIN@3;");
    }
    {
        DynamicLayout layout = controlDynamic();
        // The entries now start at 38, straight after "libx.so.1", and their first byte is the 1
        // of DT_NEEDED. A reader that looked for a NUL beyond DT_STRSZ would add that byte to the
        // name.
        layout.strings.chop(1);
        layout.entries[5].second = 38;
        add("the last string without its NUL ends at DT_STRSZ", layout,
            "entries 8; needed libc.so.6@0,libm.so.6@1; soname libx.so.1@2; rpath ; runpath $ORIGIN@3; flags 0x8@6");
    }
}

void TestHardening::dynamicSection()
{
    QFETCH(DynamicLayout, layout);
    QFETCH(QString, expected);
    // A named local, because the reader is given a pointer into its buffer, which has to stay
    // alive through the call below.
    const QByteArray bytes = layout.bytes();
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    QCOMPARE(describe(readDynamicSection(file, layout.programs(), layout.sections())), expected);
}

// Many DT_NEEDED entries over one long string without a NUL: what the strings
// keep stays within the file's size, not the entries times the string.
void TestHardening::dynamicStringsCostTheFileOnce()
{
    DynamicLayout layout;
    // Entry i names offset i, so the strings overlap almost wholly. Copying each one to the end of
    // the run would keep about 4096 times 64 KiB, or 256 MiB, from a file of 65536 + 4098 * 16 =
    // 131104 bytes.
    layout.strings = QByteArray(64 * 1024, 'a');
    for (int i = 0; i < 4096; ++i)
        layout.entries.append({DT_NEEDED, uint64_t(i)});
    layout.entries.append({DT_STRTAB, loadAddress});
    layout.entries.append({DT_NULL, 0});
    const QByteArray bytes = layout.bytes();
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const DynamicSection dynamic = readDynamicSection(file, layout.programs(), layout.sections());
    // Limiting the kept text must not lose entries: all 4096 are still listed.
    QCOMPARE(dynamic.needed.size(), size_t(4096));
    uint64_t kept = 0;
    for (const DynamicString& s : dynamic.needed)
        kept += uint64_t(s.text.size());
    QVERIFY2(kept <= uint64_t(bytes.size()), qPrintable(QString::number(kept)));
    // The first string still gets 4096 bytes. If every entry kept that much the sum would be 16
    // MiB, so a limit per string alone would not satisfy the check above.
    QCOMPARE(dynamic.needed[0].text.size(), 4096);
}

// ---------------------------------------------------------------------------

void TestHardening::notes_data()
{
    QTest::addColumn<NoteFile>("file");
    QTest::addColumn<QString>("expected");

    // 12 descriptor bytes after the 16 of header and name make this note 28 bytes long; the ABI
    // tag below is 32. The cases that patch or cut the joined notes count on these lengths.
    const QByteArray buildId = note("GNU", NT_GNU_BUILD_ID, QByteArray::fromHex("0123456789abcdef01234567"), 4);
    const QByteArray abiTag = note("GNU", NT_GNU_ABI_TAG, le(0, 4) + le(3, 4) + le(2, 4) + le(0, 4), 4);
    const auto add = [](const char* name, const QList<NoteArea>& areas, bool segments, const QString& expected) {
        QTest::newRow(name) << noteFile(areas, segments) << expected;
    };
    // Both later notes lie in the second area, so they share section 2, and the property note's
    // area is section 1. The count covers all areas.
    const QString all = QStringLiteral("notes 3; build-id 0123456789abcdef01234567 in section 2; abi 0 3.2.0 in section 2;"
                                       " property in section 1 features 0x3");
    add("control: property note aligned to 8, then build-id and ABI tag aligned to 4",
        {{featuresNote(8), 8}, {buildId + abiTag, 4}}, false, all);
    add("the same in PT_NOTE segments", {{featuresNote(8), 8}, {buildId + abiTag, 4}}, true,
        "notes 3; build-id 0123456789abcdef01234567 in program 1; abi 0 3.2.0 in program 1;"
        " property in program 0 features 0x3");
    // A descriptor of 4 bytes is padded to 8 in an 8-aligned area, so the
    // property note after it starts 4 bytes later than 4-byte padding puts it.
    add("8-byte padding after a descriptor of 4 bytes",
        {{note("GNU", 0x99, le(7, 4), 8) + featuresNote(8), 8}}, false, "notes 2; property in section 1 features 0x3");
    add("two properties, each padded to 8: ISA needed, then the x86 features",
        {{note("GNU", NT_GNU_PROPERTY_TYPE_0,
               propertyBytes(GNU_PROPERTY_X86_ISA_1_NEEDED, 3)
                   + propertyBytes(GNU_PROPERTY_X86_FEATURE_1_AND, GNU_PROPERTY_X86_FEATURE_1_IBT),
               8),
          8}},
        false, "notes 1; property in section 1 features 0x1 isa 0x3");
    {
        QByteArray broken = featuresNote(8);
        // 16 bytes of header and name, then 4 of property type, lead to the property's data size.
        // It now claims 64 bytes where 8 are left, so the features are not read, though the note
        // still counts as present.
        broken.replace(16 + 4, 4, le(0x40, 4));
        add("property data size past the descriptor", {{broken, 8}}, false, "notes 1; property in section 1");
    }
    {
        // The data really is 8 bytes long and fits the descriptor, so only the check on the
        // expected size of 4 can reject it.
        QByteArray odd = note("GNU", NT_GNU_PROPERTY_TYPE_0,
                              le(GNU_PROPERTY_X86_FEATURE_1_AND, 4) + le(8, 4) + le(ibtShstk, 8), 8);
        add("x86 features of another size than 4", {{odd, 8}}, false, "notes 1; property in section 1");
    }
    {
        QByteArray broken = buildId + abiTag;
        // The name size is the first word of the note. Adding the 16 bytes of header and name to
        // 0xfffffff0 in 32 bits gives 0, so the sum has to be made in a wider type to notice the
        // overrun.
        broken.replace(0, 4, le(0xfffffff0, 4));
        add("name size past the area ends the walk", {{broken, 4}}, false, "notes 0");
    }
    {
        QByteArray broken = buildId + abiTag;
        // The descriptor size is the second word. 4096 bytes don't fit the area of 60, and since
        // the next note can't be located without a valid size, the intact ABI tag behind it is not
        // found either.
        broken.replace(4, 4, le(0x1000, 4));
        add("descriptor size past the area ends the walk", {{broken, 4}}, false, "notes 0");
    }
    // 20 bytes of the ABI tag remain: its header and name and the first 4 of 16 descriptor bytes.
    // A note that isn't complete is not counted.
    add("a note cut by the end of its area", {{(buildId + abiTag).left(buildId.size() + 20), 4}}, false,
        "notes 1; build-id 0123456789abcdef01234567 in section 1");
    // The type number equals that of a build-id, so only the owner's name tells them apart. The
    // foreign note comes first and must not take the place of the real one.
    add("notes of another owner are counted, not read",
        {{note("XYZ", NT_GNU_BUILD_ID, QByteArray(8, 'x'), 4) + buildId, 4}}, false,
        "notes 2; build-id 0123456789abcdef01234567 in section 1");
    // The note is complete and is counted, but its 4-byte descriptor can't hold the system and
    // three version numbers, so no tag is reported.
    add("an ABI tag shorter than its four words", {{note("GNU", NT_GNU_ABI_TAG, le(0, 4), 4), 4}}, false, "notes 1");
    add("an empty area", {{QByteArray(), 4}}, false, "notes 0");
    NoteFile past = noteFile({{buildId, 4}}, false);
    // Index 1 is the first area, after the null section. The size is clipped to the file, so the
    // 28 bytes that exist are still read.
    past.sections.headers[1].sh_size = ~0ULL;
    QTest::newRow("an area whose size runs past the file")
        << past << QStringLiteral("notes 1; build-id 0123456789abcdef01234567 in section 1");
}

void TestHardening::notes()
{
    QFETCH(NoteFile, file);
    QFETCH(QString, expected);
    const ByteReader reader(file.bytes.constData(), uint64_t(file.bytes.size()));
    QCOMPARE(describe(readNotes(reader, file.programs, file.sections)), expected);
}

// ---------------------------------------------------------------------------

void TestHardening::fixtureItems_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("value");
    const struct
    {
        const char* fixture;
        const char* item;
        const char* value;
    } rows[] = {
        {"hardening-plain", "pie", "yes"},         {"hardening-plain", "relro", "none"},
        {"hardening-plain", "nx", "yes"},          {"hardening-plain", "canary", "no"},
        {"hardening-plain", "fortify", "no"},      {"hardening-plain", "ibt", "no"},
        {"hardening-plain", "shstk", "no"},        {"hardening-plain", "textrel", "no"},
        {"hardening-plain", "rpath", "-"},         {"hardening-plain", "runpath", "-"},
        {"hardening-plain", "needed", "libc.so.6"}, {"hardening-plain", "soname", "-"},
        {"hardening-plain", "interpreter", "/lib64/ld-linux-x86-64.so.2"},
        {"hardening-nopie", "pie", "no"},          {"hardening-relro", "relro", "partial"},
        {"hardening-now", "relro", "full"},        {"hardening-execstack", "nx", "no"},
        {"hardening-canary", "canary", "yes"},     {"hardening-fortify", "fortify", "yes"},
        {"hardening-cet", "ibt", "yes"},           {"hardening-cet", "shstk", "yes"},
        {"hardening-rpath", "rpath", "$ORIGIN/lib"}, {"hardening-rpath", "runpath", "-"},
        {"hardening-runpath", "runpath", "$ORIGIN/lib"}, {"hardening-runpath", "rpath", "-"},
        {"libhardening.so", "pie", "dso"},         {"libhardening.so", "soname", "libhardening.so.1"},
        {"libhardening.so", "textrel", "yes"},     {"libhardening.so", "interpreter", "-"},
        {"hardening-static", "pie", "no"},         {"hardening-static", "canary", "yes"},
        {"hardening-static", "fortify", "yes"},    {"hardening-static", "needed", "-"},
        {"hardening.o", "pie", "rel"},             {"hardening.o", "nx", "yes"},
        {"hardening.o", "canary", "yes"},          {"hardening.o", "fortify", "yes"},
        {"hardening.o", "ibt", "yes"},             {"hardening.o", "shstk", "yes"},
        {"hardening-execstack.o", "nx", "no"},
        // Only what a file imports counts; a static program's own checked
        // functions count when its code calls them.
        {"hardening-plain", "fortified", "0"},     {"hardening-plain", "fortifiable", "1"},
        {"hardening-fortify", "fortified", "1"},   {"hardening-fortify", "fortifiable", "1"},
        {"hardening.o", "fortified", "1"},         {"libdefinechk.so", "fortify", "no"},
        {"libdefinechk.so", "fortified", "0"},     {"hardening-static", "fortified", "1"},
        {"hardening-static-plain", "fortify", "no"}, {"hardening-static-plain", "fortified", "0"},
        // A static program's GOT, read-only when all of it lies in PT_GNU_RELRO.
        {"hardening-static", "relro", "partial"},  {"hardening-static-now", "relro", "full"},
        {"hardening-static-now", "fortify", "yes"},
        {"hardening-plain", "symbols", ".symtab"}, {"stripped", "symbols", ".dynsym"},
        {"stripped-static", "symbols", "none"},    {"hardening.o", "symbols", ".symtab"},
        {"hardening-plain", "safestack", "no"},    {"hardening-plain", "cfi", "no"},
        {"stripped", "cfi", "unknown"},            {"stripped", "canary", "no"},
        {"stripped-static", "canary", "unknown"},  {"stripped-static", "fortify", "unknown"},
        {"hardening-plain", "rpath-writable", "-"}, {"hardening-runpath", "rpath-writable", "-"},
        {"hardening-clang", "safestack", "no"},    {"hardening-clang", "cfi", "no"},
        {"hardening-safestack", "safestack", "yes"}, {"hardening-cfi", "cfi", "yes"},
    };
    for (const auto& row : rows)
        QTest::addRow("%s: %s", row.fixture, row.item) << QString::fromLatin1(row.fixture) << QByteArray(row.item)
                                                       << QByteArray(row.value);
}

// Each flag shows in its item; readelf's reading of every item of the same
// fixtures is compared with quarnel-inspect's by core_hardening_readelf.
void TestHardening::fixtureItems()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, value);
    const bool clangBuilt = fixture == QLatin1String("hardening-clang") || fixture == QLatin1String("hardening-safestack")
                            || fixture == QLatin1String("hardening-cfi");
    if (clangBuilt && !QFile::exists(fixturePath(fixture)))
        QSKIP("clang cannot build this fixture here");
    QCOMPARE(valueOf(summaryOf(fixture), item), value);
}

void TestHardening::objectsShowOnlyWhatApplies()
{
    QCOMPARE(namesOf(summaryOf(QStringLiteral("hardening.o"))),
             (QStringList{"pie", "nx", "canary", "fortify", "fortified", "fortifiable", "safestack", "cfi", "ibt",
                          "shstk", "symbols", "isa-needed"}));
    QCOMPARE(namesOf(summaryOf(QStringLiteral("hardening-plain"))),
             (QStringList{"pie", "relro", "nx", "canary", "fortify", "fortified", "fortifiable", "safestack", "cfi",
                          "ibt", "shstk", "textrel", "rpath", "runpath", "rpath-writable", "symbols", "needed",
                          "soname", "build-id", "interpreter", "abi-tag", "isa-needed"}));
}

void TestHardening::evidenceNamesItsRecord_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("name");
    const struct
    {
        const char* fixture;
        const char* item;
        elfHardeningItem::Record record;
        const char* name;
    } rows[] = {
        {"hardening-now", "pie", elfHardeningItem::ProgramRecord, "DYNAMIC"},
        {"hardening-now", "relro", elfHardeningItem::ProgramRecord, "GNU_RELRO"},
        {"hardening-now", "nx", elfHardeningItem::ProgramRecord, "GNU_STACK"},
        {"hardening-now", "interpreter", elfHardeningItem::ProgramRecord, "INTERP"},
        {"hardening-now", "build-id", elfHardeningItem::SectionRecord, ".note.gnu.build-id"},
        {"hardening-now", "abi-tag", elfHardeningItem::SectionRecord, ".note.ABI-tag"},
        {"hardening-nopie", "pie", elfHardeningItem::HeaderRecord, ""},
        {"hardening-canary", "canary", elfHardeningItem::DynSymbolRecord, "__stack_chk_fail"},
        {"hardening-static", "canary", elfHardeningItem::SymbolRecord, "__stack_chk_fail"},
        {"hardening-cet", "ibt", elfHardeningItem::SectionRecord, ".note.gnu.property"},
        {"hardening.o", "nx", elfHardeningItem::SectionRecord, ".note.GNU-stack"},
        {"hardening.o", "canary", elfHardeningItem::SymbolRecord, "__stack_chk_fail"},
        {"hardening-plain", "relro", elfHardeningItem::NoRecord, ""},
        {"hardening-fortify", "fortified", elfHardeningItem::DynSymbolRecord, "__sprintf_chk"},
        {"hardening-fortify", "fortify", elfHardeningItem::DynSymbolRecord, "__sprintf_chk"},
        {"hardening-static", "fortified", elfHardeningItem::SymbolRecord, "__sprintf_chk"},
        {"hardening-static", "relro", elfHardeningItem::SectionRecord, ".got.plt"},
        {"hardening-static-now", "relro", elfHardeningItem::ProgramRecord, "GNU_RELRO"},
        {"hardening-plain", "symbols", elfHardeningItem::SectionRecord, ".symtab"},
        {"stripped", "symbols", elfHardeningItem::SectionRecord, ".dynsym"},
    };
    for (const auto& row : rows)
        QTest::addRow("%s: %s", row.fixture, row.item) << QString::fromLatin1(row.fixture) << QByteArray(row.item)
                                                       << int(row.record) << QString::fromLatin1(row.name);
}

// The record an item names is the one of its evidence: a program header of the
// type, a section of the name, a symbol of the name (its version aside).
void TestHardening::evidenceNamesItsRecord()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, item);
    QFETCH(int, record);
    QFETCH(QString, name);
    OpenedFixture opened(fixture);
    QCOMPARE(opened.result, OpenedElf::Opened);
    ElfData* data = opened.elfData;
    const QList<elfHardeningItem>& items = data->getHardening();
    const auto found = std::find_if(items.begin(), items.end(), [&](const elfHardeningItem& i) { return i.name == item; });
    QVERIFY(found != items.end());
    QCOMPARE(int(found->record), record);
    QString shown;
    switch (found->record) {
    case elfHardeningItem::ProgramRecord:
        QVERIFY(found->index < data->getProgramHeaders()->size());
        shown = data->mapProgramType(data->file()->programType(size_t(found->index)));
        break;
    case elfHardeningItem::SectionRecord:
        QVERIFY(found->index < data->getSectionHeaders()->size());
        shown = QString::fromLatin1(data->getSectionHeaders()->at(found->index)->name);
        break;
    case elfHardeningItem::SymbolRecord:
        QVERIFY(found->index < data->getSymbols()->size());
        shown = withoutVersion(QString::fromLatin1(data->getSymbols()->at(found->index)->name));
        break;
    case elfHardeningItem::DynSymbolRecord:
        QVERIFY(found->index < data->getDynSymbols()->size());
        shown = QString::fromLatin1(data->getDynSymbols()->at(found->index)->name);
        break;
    default:
        break;
    }
    QCOMPARE(shown, name);
}

// An item whose evidence is cut off or in a table the file lacks is unknown,
// and says why; what the file still holds is found, without section headers
// through the dynamic section.
void TestHardening::unknownWhereEvidenceIsMissing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("evidenceHas");

    const QByteArray canary = withoutSectionHeaders(QStringLiteral("hardening-canary"));
    QTest::newRow("no section headers: canary through DT_SYMTAB") << canary << QByteArray("canary") << QByteArray("yes")
                                                                  << "__stack_chk_fail (.dynsym entry";
    QTest::newRow("no section headers: symbols") << canary << QByteArray("symbols") << QByteArray(".dynsym")
                                                 << "DT_SYMTAB, dynamic entry";
    const QByteArray fortify = withoutSectionHeaders(QStringLiteral("hardening-fortify"));
    QTest::newRow("no section headers: fortified") << fortify << QByteArray("fortified") << QByteArray("1")
                                                   << "__sprintf_chk";
    QTest::newRow("no section headers: no .symtab for CFI") << fortify << QByteArray("cfi") << QByteArray("unknown")
                                                            << "no .symtab";

    const QByteArray stripped = readFixture(QStringLiteral("stripped-static"));
    QTest::newRow("stripped static: canary") << stripped << QByteArray("canary") << QByteArray("unknown")
                                             << "no symbol table: .symtab and .dynsym absent";

    // Cut inside the program header table: 5 of its headers and 20 bytes kept.
    const ElfImage pie(readFixture(QStringLiteral("pie")));
    const uint64_t kept = 5 * sizeof(Elf64_Phdr) + 20;
    const QByteArray cut = pie.bytes.left(int(pie.phoff() + kept));
    const QString cutAt = QStringLiteral("program header table cut at %1 of %2 bytes")
                              .arg(kept)
                              .arg(uint64_t(pie.phnum()) * sizeof(Elf64_Phdr));
    QTest::newRow("cut program headers: nx") << cut << QByteArray("nx") << QByteArray("unknown") << cutAt;
    QTest::newRow("cut program headers: relro") << cut << QByteArray("relro") << QByteArray("unknown") << cutAt;
    QTest::newRow("cut program headers: needed") << cut << QByteArray("needed") << QByteArray("unknown") << cutAt;
    QTest::newRow("cut program headers: canary") << cut << QByteArray("canary") << QByteArray("unknown")
                                                 << "section header table cut at 0 of";
    QTest::newRow("cut program headers: the interpreter") << cut << QByteArray("interpreter") << QByteArray("unknown")
                                                          << "PT_INTERP (program header 1) cut at 0 of";
}

void TestHardening::unknownWhereEvidenceIsMissing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, value);
    QFETCH(QString, evidenceHas);
    const QList<elfHardeningItem> items = summaryOfBytes(bytes);
    const elfHardeningItem* found = itemNamed(items, item);
    QVERIFY(found);
    QCOMPARE(found->value, value);
    QVERIFY2(found->evidence.contains(evidenceHas), qPrintable(found->evidence));
}

// The companion tool's light reading, which decodes no code, gives the list
// that the full open gives the window, item for item, and, for a file cut
// short, the same notices, on standard error with exit code 3.
void TestHardening::toolReadsWhatTheWindowShows_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<qint64>("cutAt");
    for (const char* name : {"hardening-fortify", "hardening-static", "hardening-static-now", "stripped-static",
                             "stripped", "libdefinechk.so", "hardening.o", "hardening-runpath", "libhardening.so"})
        QTest::newRow(name) << QString::fromLatin1(name) << qint64(-1);
    const ElfImage pie(readFixture(QStringLiteral("pie")));
    QTest::newRow("pie cut at 3000 bytes") << QStringLiteral("pie") << qint64(3000);
    QTest::newRow("pie cut in program header 5")
        << QStringLiteral("pie") << qint64(pie.phoff() + 5 * sizeof(Elf64_Phdr) + 20);
    const ElfImage library(readFixture(QStringLiteral("libshared.so")));
    QTest::newRow("libshared.so cut in .dynsym")
        << QStringLiteral("libshared.so")
        << qint64(library.section(library.sectionIndex(".dynsym"), &Elf64_Shdr::sh_offset) + 30);
}

void TestHardening::toolReadsWhatTheWindowShows()
{
    QFETCH(QString, fixture);
    QFETCH(qint64, cutAt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fixture);
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(writeFile(path, cutAt < 0 ? bytes : bytes.left(int(cutAt))));
    OpenedElf opened;
    QFile file(path);
    QCOMPARE(opened.open(file), OpenedElf::Opened);
    QStringList expected;
    for (const elfHardeningItem& item : opened.getElfData()->getHardening())
        expected.append(QString::fromUtf8(item.name + '\t' + item.value + '\t') + item.evidence);
    QStringList notices;
    for (const QString& notice : opened.getElfData()->getNotices())
        notices.append(QStringLiteral("quarnel-inspect: ") + path + QStringLiteral(": ") + notice);
    const ToolRun run = runInspect({QStringLiteral("hardening"), path});
    QCOMPARE(run.exitCode, cutAt < 0 ? 0 : 3);
    QCOMPARE(linesOf(run.out), expected);
    QCOMPARE(run.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts), notices);
    QCOMPARE(notices.isEmpty(), cutAt < 0);
}

// RELRO is full exactly when no slot of the GOT is writable once the program
// runs, as its own memory map shows.
void TestHardening::relroAsTheProgramRuns_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("relro");
    QTest::newRow("static") << QStringLiteral("printmaps-static") << QByteArray("partial");
    QTest::newRow("static, -z now") << QStringLiteral("printmaps-static-now") << QByteArray("full");
    QTest::newRow("dynamic, -z now") << QStringLiteral("printmaps-now") << QByteArray("full");
    QTest::newRow("dynamic, lazy") << QStringLiteral("printmaps-lazy") << QByteArray("partial");
}

void TestHardening::relroAsTheProgramRuns()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, relro);
    QCOMPARE(valueOf(summaryOf(fixture), "relro"), relro);
    QProcess program;
    program.start(fixturePath(fixture), {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList maps = QString::fromLatin1(program.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The load address: that of the mapping of the file's first page.
    const ElfImage image(readFixture(fixture));
    uint64_t base = UINT64_MAX;
    struct Mapping
    {
        uint64_t low;
        uint64_t high;
        bool writable;
    };
    QList<Mapping> mappings;
    for (const QString& line : maps) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;
        const QStringList range = fields[0].split(QLatin1Char('-'));
        const Mapping mapping{range[0].toULongLong(nullptr, 16), range.value(1).toULongLong(nullptr, 16),
                              fields[1].contains(QLatin1Char('w'))};
        mappings.append(mapping);
        if (fields.size() >= 6 && fields[5].endsWith(fixture) && fields[2].toULongLong(nullptr, 16) == 0)
            base = std::min(base, mapping.low);
    }
    QVERIFY(base != UINT64_MAX);
    if (image.header(&Elf64_Ehdr::e_type) == ET_EXEC)
        base = 0;
    int gotSections = 0;
    bool writable = false;
    for (const char* name : {".got", ".got.plt"}) {
        const int index = image.sectionIndex(name);
        if (index <= 0)
            continue;
        ++gotSections;
        const uint64_t start = base + image.section(index, &Elf64_Shdr::sh_addr);
        const uint64_t end = start + image.section(index, &Elf64_Shdr::sh_size);
        for (uint64_t slot = start; slot < end; slot += 8)
            for (const Mapping& mapping : mappings)
                if (slot >= mapping.low && slot < mapping.high)
                    writable = writable || mapping.writable;
    }
    QVERIFY(gotSections > 0);
    QCOMPARE(writable ? QByteArray("partial") : QByteArray("full"), relro);
}

// A run path names a directory writable by others once it is, $ORIGIN being
// the file's own directory.
void TestHardening::writableRunPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(QFile::copy(fixturePath(QStringLiteral("hardening-runpath")), program));
    const QString lib = dir.filePath(QStringLiteral("lib"));
    const auto valueNow = [&] {
        OpenedElf opened;
        QFile file(program);
        const QByteArray window = opened.open(file) == OpenedElf::Opened
                                      ? valueOf(opened.getElfData()->getHardening(), "rpath-writable")
                                      : QByteArray("(not opened)");
        const ToolRun run = runInspect({QStringLiteral("hardening"), program});
        for (const QString& line : linesOf(run.out))
            if (line.startsWith(QLatin1String("rpath-writable\t")) && line.section(QLatin1Char('\t'), 1, 1).toUtf8() != window)
                return QByteArray("(the tool says otherwise: ") + line.toUtf8() + ')';
        return window;
    };
    QCOMPARE(valueNow(), QByteArray("-"));
    QVERIFY(QDir().mkdir(lib));
    QVERIFY(::chmod(QFile::encodeName(lib).constData(), 0755) == 0);
    QCOMPARE(valueNow(), QByteArray("-"));
    QVERIFY(::chmod(QFile::encodeName(lib).constData(), 0777) == 0);
    QCOMPARE(valueNow(), QFile::encodeName(QDir(lib).canonicalPath()));
}

// ---------------------------------------------------------------------------

namespace {

// The rows of the summary dialog: item, value and evidence, tab-separated.
QStringList summaryRows(QWidget* dialog)
{
    QStringList rows;
    // Without a tree widget the loop doesn't run and the result is empty, so the comparison in the
    // test fails rather than the access crashing.
    auto* list = dialog->findChild<QTreeWidget*>();
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        rows.append(list->topLevelItem(i)->text(0) + QLatin1Char('\t') + list->topLevelItem(i)->text(1) + QLatin1Char('\t')
                    + list->topLevelItem(i)->text(2));
    return rows;
}

// Finds the button by its exact text, so it works for the summary and for the record dialogs
// alike, whatever their classes.
void clickClose(QWidget* dialog)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Close"))
            button->click();
}

} // namespace

// "Hardening" is the explorer's fifth entry; it opens the summary, and a
// double-click on an item there opens its record's dialog over it, or none.
void TestHardening::explorerEntryOpensSummaryAndRecords()
{
    OpenedFixture opened(QStringLiteral("hardening-canary"));
    QCOMPARE(opened.result, OpenedElf::Opened);
    MdiElf window(opened.project);
    window.show();
    window.addBinaryCodeElf();
    QTreeWidget* explorer = window.findChild<QTreeWidget*>();
    // Checked before the entry is fetched, since topLevelItem() returns null for an index that
    // doesn't exist.
    QCOMPARE(explorer->topLevelItemCount(), 5);
    QTreeWidgetItem* entry = explorer->topLevelItem(4);
    QCOMPARE(entry->text(0), QStringLiteral("Hardening"));

    QStringList expected;
    // Builds the same tab-separated form as summaryRows(), from the data and not from the window,
    // so the later comparison covers the order, the values and the evidence shown.
    for (const elfHardeningItem& item : opened.elfData->getHardening())
        expected.append(QString::fromLatin1(item.name + '\t' + item.value + '\t') + item.evidence);
    QStringList rows;
    QList<QStringList> records;
    // Emits the double-click signal directly, without mouse events. The name is matched in the
    // first column and must occur exactly once. A failed check in here marks the test as failed
    // but returns only from the lambda.
    const auto openItem = [&](QWidget* dialog, const char* name) {
        auto* list = dialog->findChild<QTreeWidget*>();
        const QList<QTreeWidgetItem*> found = list->findItems(QLatin1String(name), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        emit list->itemDoubleClicked(found[0], 2);
    };
    // A script's timer does not fire again inside its own answer: the dialogs
    // opened over the summary are answered by a script of their own.
    ModalScript script;
    script.then([&](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("ELF Hardening"));
        rows = summaryRows(dialog);
        // Lives only while the summary is being answered. Each record dialog leaves its rows in
        // records and is then closed, so the next openItem() starts from the summary again.
        ModalScript overSummary([&](QWidget* record) {
            records.append(dialogRows(record));
            clickClose(record);
        });
        openItem(dialog, "relro");
        openItem(dialog, "canary");
        openItem(dialog, "pie");
        // Its evidence lies in no record: nothing opens.
        openItem(dialog, "rpath");
        clickClose(dialog);
    });
    // The checks that follow read rows and records at once, so the summary and the dialogs over it
    // must have been opened, answered and closed by the time this returns.
    emit explorer->itemDoubleClicked(entry, 0);
    QCOMPARE(script.unexpected, QStringList{});
    QCOMPARE(rows, expected);
    // Four items were double-clicked and three dialogs came up; the missing one is rpath. The size
    // must hold before the elements are accessed by index.
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].value(0), QStringLiteral("ELF Program"));
    // 0x6474e552 is PT_GNU_RELRO, and the 0x02 expected for pie further down is PT_DYNAMIC: the
    // dialog shows the program header that is the item's evidence, not merely some program header.
    QCOMPARE(records[0].value(1), QStringLiteral("Program type: |0x6474e552"));
    QCOMPARE(records[1].value(0), QStringLiteral("ELF Symbol"));
    QCOMPARE(records[1].value(1), QStringLiteral("Name: |__stack_chk_fail"));
    QCOMPARE(records[2].value(0), QStringLiteral("ELF Program"));
    QCOMPARE(records[2].value(1), QStringLiteral("Program type: |0x02"));
}

// The characteristics end with one line per item, in the summary's order.
void TestHardening::characteristicsListTheItems()
{
    OpenedFixture opened(QStringLiteral("hardening-cet"));
    QCOMPARE(opened.result, OpenedElf::Opened);
    MdiElf window(opened.project);
    window.addBinaryCodeElf();
    const QString text = window.findChild<QTextEdit*>()->toPlainText();
    // The newline in the search makes sure the heading stands at the start of a line, and the + 1
    // skips it. If the heading is missing, indexOf() gives -1, the whole text is kept and the
    // check of the first line fails.
    const QString tail = text.mid(text.indexOf(QStringLiteral("\nHardening:\n")) + 1);
    QStringList lines = tail.split(QLatin1Char('\n'));
    QCOMPARE(lines.takeFirst(), QStringLiteral("Hardening:"));
    // The text ends with a newline, so split() leaves an empty last piece. It is removed here so
    // that the line count can equal the item count.
    QCOMPARE(lines.takeLast(), QString());
    const QList<elfHardeningItem>& items = opened.elfData->getHardening();
    QCOMPARE(lines.size(), items.size());
    QVERIFY(lines.contains(QStringLiteral("  ibt: yes (IBT among the x86 feature bits of the GNU property note in "
                                          ".note.gnu.property (section 2))")));
    // Items and lines are compared by position, which checks the order. The evidence follows the
    // opening bracket and is left out here; the ibt line above is compared in full.
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(QStringLiteral("  %1: %2 (").arg(QString::fromLatin1(items[i].name),
                                                                      QString::fromLatin1(items[i].value))),
                 qPrintable(lines[i]));
}

// A stripped static program's symbol items are unknown in the dialog too,
// with their reason; they name no record, so a double-click opens nothing.
void TestHardening::dialogShowsUnknownItems()
{
    OpenedFixture opened(QStringLiteral("stripped-static"));
    QCOMPARE(opened.result, OpenedElf::Opened);
    DialogElfHardening dialog(opened.elfData);
    QTreeWidget* list = dialog.getItemList();
    const QList<QTreeWidgetItem*> found = list->findItems(QStringLiteral("canary"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0]->text(1), QStringLiteral("unknown"));
    QCOMPARE(found[0]->text(2), QStringLiteral("no symbol table: .symtab and .dynsym absent"));
    QSignalSpy activated(&dialog, &DialogElfHardening::recordActivated);
    emit list->itemDoubleClicked(found[0], 1);
    QCOMPARE(activated.count(), 0);
    const QList<QTreeWidgetItem*> symbols = list->findItems(QStringLiteral("symbols"), Qt::MatchExactly);
    QCOMPARE(symbols.size(), 1);
    QCOMPARE(symbols[0]->text(1), QStringLiteral("none"));
}

// ---------------------------------------------------------------------------

void TestHardening::inspectTool_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<int>("lines");

    const QString pie = fixturePath(QStringLiteral("hardening-plain"));
    QTest::newRow("no arguments") << QStringList{} << 2 << "Usage: quarnel-inspect COMMAND [OPTIONS] FILE" << 0;
    QTest::newRow("unknown command") << QStringList{"no-such-command", pie} << 2 << "unknown command 'no-such-command'" << 0;
    QTest::newRow("command without a file") << QStringList{"hardening"} << 2 << "Usage:" << 0;
    QTest::newRow("two files") << QStringList{"hardening", pie, pie} << 0 << "" << 44;
    QTest::newRow("an unknown option") << QStringList{"hardening", "--bogus", pie} << 2 << "unknown option '--bogus'" << 0;
    QTest::newRow("--dir without a directory") << QStringList{"hardening", "--dir"} << 2 << "a value is needed" << 0;
    QTest::newRow("missing file") << QStringList{"hardening", pie + "-missing"} << 1 << "No such file or directory" << 0;
    QTest::newRow("a directory") << QStringList{"hardening", QStringLiteral(QUARNEL_FIXTURE_DIR)} << 1 << ": " << 0;
    QTest::newRow("not an ELF file") << QStringList{"hardening", QStringLiteral(QUARNEL_SOURCE_DIR "/tests/hardening.cmake")}
                                     << 1 << "not an ELF file" << 0;
    QTest::newRow("executable") << QStringList{"hardening", pie} << 0 << "" << 22;
    QTest::newRow("object") << QStringList{"hardening", fixturePath(QStringLiteral("hardening.o"))} << 0 << "" << 12;
}

void TestHardening::inspectTool()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    QFETCH(int, lines);
    QProcess tool;
    tool.start(QStringLiteral(QUARNEL_INSPECT), arguments);
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(errors.contains(stderrHas), qPrintable(errors));
    const QStringList out = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(out.size(), lines);
    const int files = int(arguments.count(fixturePath(QStringLiteral("hardening-plain"))));
    for (const QString& line : out)
        QCOMPARE(line.count(QLatin1Char('\t')), files > 1 ? 3 : 2);
}

// Several files, or the ELF files under a directory, each line after its
// file's path; the exit code is the worst over the files, a file read in part
// giving 3 with its notices on standard error.
void TestHardening::inspectToolOverManyFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString nested = dir.filePath(QStringLiteral("sub/deeper"));
    QVERIFY(QDir().mkpath(nested));
    const QString pie = dir.filePath(QStringLiteral("pie"));
    const QString object = nested + QStringLiteral("/hardening.o");
    QVERIFY(QFile::copy(fixturePath(QStringLiteral("pie")), pie));
    QVERIFY(QFile::copy(fixturePath(QStringLiteral("hardening.o")), object));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.txt")), "not an ELF file\n"));
    // A 32-bit file is one the reader refuses: the walk leaves it out.
    QByteArray elf32 = readFixture(QStringLiteral("pie"));
    elf32[EI_CLASS] = char(ELFCLASS32);
    QVERIFY(writeFile(nested + QStringLiteral("/elf32"), elf32));
    QVERIFY(QFile::link(pie, dir.filePath(QStringLiteral("link-to-pie"))));

    const ToolRun walked = runInspect({QStringLiteral("hardening"), QStringLiteral("--dir"), dir.path()});
    QCOMPARE(walked.exitCode, 0);
    QMap<QString, int> linesPerFile;
    for (const QString& line : linesOf(walked.out)) {
        QCOMPARE(line.count(QLatin1Char('\t')), 3);
        ++linesPerFile[line.section(QLatin1Char('\t'), 0, 0)];
    }
    QCOMPARE(linesPerFile.keys(), (QStringList{pie, object}));
    QCOMPARE(linesPerFile.value(object), summaryOf(QStringLiteral("hardening.o")).size());

    const QString cut = dir.filePath(QStringLiteral("cut"));
    const QByteArray pieBytes = readFixture(QStringLiteral("pie"));
    QVERIFY(writeFile(cut, pieBytes.left(3000)));
    const ToolRun partial = runInspect({QStringLiteral("hardening"), pie, cut});
    QCOMPARE(partial.exitCode, 3);
    QVERIFY2(partial.errors.contains(cut + QStringLiteral(": ") + QStringLiteral("31 of 31 section headers lie outside the file")),
             qPrintable(partial.errors));
    QVERIFY(linesOf(partial.out).contains(cut + QStringLiteral("\tcanary\tunknown\tsection header table cut at 0 of 1984 bytes")));

    // A FIFO is refused at once, without waiting for a writer.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    for (const char* command : {"hardening", "rows"}) {
        const ToolRun special = runInspect({QLatin1String(command), fifo});
        QCOMPARE(special.exitCode, 1);
        QVERIFY2(special.errors.contains(QStringLiteral("a FIFO, not a regular file")), qPrintable(special.errors));
    }

    const ToolRun refused = runInspect({QStringLiteral("hardening"), cut, pie + QStringLiteral("-missing"), pie});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.errors.contains(QStringLiteral("No such file or directory")));
    QCOMPARE(linesOf(refused.out).filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(pie) + "\t")).size(),
             summaryOf(QStringLiteral("pie")).size());
}

// --json gives one object per file for hardening, one per row or reference
// otherwise, each the same as the text form.
void TestHardening::inspectToolJson()
{
    const QString pie = fixturePath(QStringLiteral("pie"));
    const ToolRun hardening = runInspect({QStringLiteral("hardening"), QStringLiteral("--json"), pie,
                                          fixturePath(QStringLiteral("hardening.o"))});
    QCOMPARE(hardening.exitCode, 0);
    const QStringList objects = linesOf(hardening.out);
    QCOMPARE(objects.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(objects[0].toUtf8()).object();
    QCOMPARE(first.value(QStringLiteral("file")).toString(), pie);
    QStringList items;
    for (const QJsonValue& value : first.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        items.append(item.value(QStringLiteral("item")).toString() + '\t' + item.value(QStringLiteral("value")).toString()
                     + '\t' + item.value(QStringLiteral("evidence")).toString());
    }
    QCOMPARE(items, linesOf(runInspect({QStringLiteral("hardening"), pie}).out));

    const ToolRun rows = runInspect({QStringLiteral("rows"), QStringLiteral("--json"), pie});
    const QStringList textRows = linesOf(runInspect({QStringLiteral("rows"), pie}).out);
    const QStringList jsonRows = linesOf(rows.out);
    QCOMPARE(jsonRows.size(), textRows.size());
    for (int i = 0; i < jsonRows.size(); ++i) {
        const QJsonObject row = QJsonDocument::fromJson(jsonRows[i].toUtf8()).object();
        QStringList fields;
        for (const char* key : {"section", "entry", "address", "bytes", "text", "annotation"}) {
            // The text form escapes what the JSON gives as it is.
            QString value = row.value(QLatin1String(key)).toString();
            value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
            fields.append(value.replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        }
        QCOMPARE(fields.join(QLatin1Char('\t')), textRows[i]);
    }

    const ToolRun refs = runInspect({QStringLiteral("refs"), QStringLiteral("--json"), pie, QStringLiteral("fill_scratch")});
    QCOMPARE(refs.exitCode, 0);
    const QStringList references = linesOf(refs.out);
    QVERIFY(!references.isEmpty());
    for (const QString& line : references)
        QCOMPARE(QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("call"));
}

// A value with a quote, a tab, a backslash and a byte that is not UTF-8
// reads back whole from the JSON, and escaped in the text.
void TestHardening::inspectToolEscapes()
{
    ElfImage image(readFixture(QStringLiteral("hardening-plain")));
    const int dynstr = image.sectionIndex(".dynstr");
    QVERIFY(dynstr > 0);
    const int start = int(image.section(dynstr, &Elf64_Shdr::sh_offset));
    const int at = int(image.bytes.indexOf(QByteArray("libc.so.6", 10), start));
    QVERIFY(at >= start && at < start + int(image.section(dynstr, &Elf64_Shdr::sh_size)));
    // Eight bytes and a NUL over the nine of libc.so.6.
    const QByteArray odd("l\"b\tc\\.\xff");
    image.bytes.replace(at, odd.size() + 1, odd + '\0');
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("odd"));
    QVERIFY(writeFile(path, image.bytes));

    const ToolRun text = runInspect({QStringLiteral("hardening"), path});
    QCOMPARE(text.exitCode, 0);
    QVERIFY(text.out.contains(QByteArray("\nneeded\tl\"b\\tc\\\\.\xff\t")));
    const ToolRun json = runInspect({QStringLiteral("hardening"), QStringLiteral("--json"), path});
    QCOMPARE(json.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QString needed;
    for (const QJsonValue& value : document.object().value(QStringLiteral("items")).toArray())
        if (value.toObject().value(QStringLiteral("item")).toString() == QLatin1String("needed"))
            needed = value.toObject().value(QStringLiteral("value")).toString();
    QCOMPARE(needed, QString::fromUtf8(odd));
}

// The rows come in pieces from every CPU: a static program's hundreds of
// thousands of rows read the same on one CPU as on all of them.
void TestHardening::rowsAlikeOnAnyCpuCount()
{
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    if (taskset.isEmpty())
        QSKIP("no taskset to run the tool on one CPU");
    const QString program = fixturePath(QStringLiteral("static"));
    const ToolRun all = runInspect({QStringLiteral("rows"), program});
    QCOMPARE(all.exitCode, 0);
    QProcess one;
    one.start(taskset, {QStringLiteral("-c"), QStringLiteral("0"), QStringLiteral(QUARNEL_INSPECT), QStringLiteral("rows"),
                        program});
    QVERIFY(one.waitForFinished(120000));
    QCOMPARE(one.exitCode(), 0);
    const QByteArray single = one.readAllStandardOutput();
    QVERIFY(all.out.count('\n') > 100000);
    QVERIFY(single == all.out);
}

// A section's or an entry's rows alone; an entry's name on its own row, or on
// each of its instructions when asked.
void TestHardening::inspectToolRowParts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("secondLineStart");
    QTest::addColumn<QString>("everyLineStart");

    QTest::newRow("a section") << QStringList{"--section", ".plt"} << 0 << ".plt\t\t\t\t\t" << ".plt\t.plt\t" << ".plt\t";
    QTest::newRow("an entry") << QStringList{"--entry", "main"} << 0 << ".text\tmain\t\t\t\t" << ".text\t\t" << ".text\t";
    QTest::newRow("an entry, its name repeated") << QStringList{"--entry", "main", "--repeat-entry"} << 0
                                                 << ".text\tmain\t\t\t\t" << ".text\tmain\t" << ".text\tmain\t";
    QTest::newRow("an entry in its section") << QStringList{"--section", ".text", "--entry", "main"} << 0
                                             << ".text\tmain\t\t\t\t" << ".text\t\t" << ".text\t";
    QTest::newRow("an entry in another section") << QStringList{"--section", ".plt", "--entry", "main"} << 1 << ""
                                                 << "" << "";
    QTest::newRow("no such section") << QStringList{"--section", ".nothing"} << 1 << "" << "" << "";
    QTest::newRow("an option of another command") << QStringList{"--dir", "."} << 2 << "" << "" << "";
}

void TestHardening::inspectToolRowParts()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, firstLine);
    QFETCH(QString, secondLineStart);
    QFETCH(QString, everyLineStart);
    const ToolRun run = runInspect(QStringList{QStringLiteral("rows")} + options + QStringList{fixturePath(QStringLiteral("pie"))});
    QCOMPARE(run.exitCode, exitCode);
    const QStringList lines = linesOf(run.out);
    if (exitCode != 0) {
        QVERIFY(lines.isEmpty());
        QVERIFY(!run.errors.isEmpty());
        return;
    }
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines[0], firstLine);
    QVERIFY2(lines[1].startsWith(secondLineStart), qPrintable(lines[1]));
    for (const QString& line : lines)
        QVERIFY2(line.startsWith(everyLineStart), qPrintable(line));
    // The part is the whole listing's rows, in order, with the entry named as asked.
    const QStringList whole = linesOf(runInspect({QStringLiteral("rows"), QStringLiteral("--repeat-entry"),
                                                  fixturePath(QStringLiteral("pie"))}).out);
    const auto withEntry = [&](const QString& line) {
        QStringList fields = line.split(QLatin1Char('\t'));
        if (!fields[2].isEmpty() && !options.contains(QLatin1String("--repeat-entry")))
            fields[1].clear();
        return fields.join(QLatin1Char('\t'));
    };
    const int start = int(whole.indexOf(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(lines[0]) + "$")));
    QVERIFY(start >= 0);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], withEntry(whole[start + i]));
}

// Creates the application object before the tests run, which the windows and dialogs need. The moc
// output is included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestHardening)
#include "test_hardening.moc"
