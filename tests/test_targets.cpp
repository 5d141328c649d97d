// Relocations as objdump prints them, and the names of the places instructions
// lead to, compared with objdump on the compiled fixtures.
#include "elfrelocs.h"
#include "targetnames.h"

#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "elftables.h"
#include "parsingelf.h"
#include "testsupport.h"
#include "testshard.h"

#include <QRegularExpression>
#include <QtTest>

#include <map>

namespace {

// Headers and names are parallel lists: index i means the same section in both, and the helpers
// below rely on that when they pass bare indexes around.
SectionTable sectionTable(const ElfTables& tables)
{
    SectionTable sections;
    sections.headers = tables.sections;
    sections.names = tables.names;
    return sections;
}

size_t sectionIndex(const SectionTable& sections, const QByteArray& name)
{
    for (size_t i = 0; i < sections.count(); ++i) {
        if (sections.names[i] == name)
            return i;
    }
    return TargetNames::noSection;
}

QString objdump(const QStringList& arguments) { return runTool(QStringLiteral(QUARNEL_OBJDUMP), arguments); }

// objdump -dr -w: "SECTION OFFSET TYPE TARGET" for each relocation it shows
// after an instruction.
QStringList objdumpCodeRelocations(const QString& path)
{
    static const QRegularExpression section(QStringLiteral("^Disassembly of section (.*):$"));
    // With -w objdump puts the relocation on the instruction's own line, after a tab. The last
    // group takes everything up to the next blank, so the addend stays attached to the target, as
    // in "printf-0x4".
    static const QRegularExpression relocation(QStringLiteral("\\t([0-9a-f]+): (R_X86_64_\\w+)\\t(\\S+)"));
    QStringList found;
    QString current;
    for (const QString& line : objdump({"-dr", "-w", path}).split('\n')) {
        const QRegularExpressionMatch s = section.match(line);
        // The heading comes before the section's instructions, so the name is carried along until
        // the next heading replaces it.
        if (s.hasMatch())
            current = s.captured(1);
        // One instruction can carry two relocations, for instance one for its displacement and one
        // for its immediate, so the line is searched to its end.
        auto it = relocation.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The offset is parsed and printed again to drop any leading zeros, because the lists
            // are later compared as text and our side prints bare hexadecimal.
            found << QStringLiteral("%1 %2 %3 %4")
                         .arg(current)
                         .arg(m.captured(1).toULongLong(nullptr, 16), 0, 16)
                         .arg(m.captured(2), m.captured(3));
        }
    }
    return found;
}

// objdump -R -w: "OFFSET TYPE SYMBOL", the addend left out (objdump pads it).
QStringList objdumpDynamicRelocations(const QString& path)
{
    // Sixteen digits at the start of the line keep out the headings of the listing. The symbol may
    // be empty, so a row without one still counts.
    static const QRegularExpression row(QStringLiteral("^([0-9a-f]{16}) (R_X86_64_\\w+)\\s+(\\S*)$"));
    QStringList found;
    for (const QString& line : objdump({"-R", "-w", path}).split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            found << QStringLiteral("%1 %2 %3")
                         .arg(m.captured(1).toULongLong(nullptr, 16), 0, 16)
                         .arg(m.captured(2), m.captured(3).section(QRegularExpression(QStringLiteral("[+-]0x")), 0, 0));
    }
    return found;
}

// The code entries of each code section, as the reader filed them in the
// stores: the windows show these names. The kinds the stores do not keep are
// told from the names the map gives ("sub_", "@plt", "NAME+0xN").
std::vector<SectionCode> storedCode(const QByteArray& bytes, const SectionTable& sections)
{
    ElfData data;
    if (elfFile(bytes.constData(), size_t(bytes.size()), &data) != elfRead)
        return {};
    static const QRegularExpression unwindName(QStringLiteral("^sub_[0-9a-f]+$"));
    std::vector<SectionCode> code;
    for (size_t i = 0; i < sections.count(); ++i) {
        const Elf64_Shdr& header = sections.headers[i];
        const QByteArray& name = sections.names[i];
        if (header.sh_type != SHT_PROGBITS || !((header.sh_flags & SHF_EXECINSTR) || name == ".text" || name == ".fini"))
            continue;
        SectionCode section{i, {}};
        ElfSymbolModel* model = data.getSymbolsBySection(uint32_t(i));
        for (elfSymbol* key : model ? model->getKeysByAddress() : QList<elfSymbol*>()) {
            CodeEntry entry;
            entry.address = valueOf(key->st_value);
            entry.size = valueOf(key->st_size);
            entry.name = key->name;
            const bool untyped = ELF64_ST_TYPE(key->st_info) == STT_NOTYPE;
            if (untyped && (key->name.contains("+0x") || key->name == name))
                entry.kind = CodeEntryKind::Gap;
            else if (untyped)
                entry.kind = CodeEntryKind::Label;
            else if (key->name.endsWith("@plt"))
                entry.kind = CodeEntryKind::Plt;
            else if (unwindName.match(QString::fromUtf8(key->name)).hasMatch())
                entry.kind = CodeEntryKind::Unwind;
            else
                entry.kind = CodeEntryKind::Symbol;
            section.entries.push_back(entry);
        }
        code.push_back(std::move(section));
    }
    return code;
}

// One instruction of objdump's listing that names a place: the section it is
// in, the address objdump names and the name it gives.
struct Named
{
    // Needed for objects, where the sections' addresses all start from 0 and an address alone does
    // not tell which place is meant.
    QByteArray section;
    uint64_t address = 0;
    QByteArray name;
    // The listing line without its relocations, kept for the messages about differences.
    QString line;
};

// Every "ADDRESS <NAME>" objdump prints at an instruction: the branch target,
// or the address in the comment of a RIP-relative operand.
QList<Named> objdumpNames(const QString& path, bool relocations)
{
    static const QRegularExpression section(QStringLiteral("^Disassembly of section (.*):$"));
    // The leading blanks and the tab after the colon tell an instruction from a symbol heading
    // such as "0000000000001139 <main>:", which would otherwise be read as a named place.
    static const QRegularExpression instruction(QStringLiteral("^ +[0-9a-f]+:\\t"));
    static const QRegularExpression named(QStringLiteral("([0-9a-f]+) <([^>]+)>"));
    QList<Named> found;
    QByteArray current;
    for (QString line : objdump({relocations ? "-dr" : "-d", "-w", path}).split('\n')) {
        const QRegularExpressionMatch s = section.match(line);
        if (s.hasMatch())
            current = s.captured(1).toUtf8();
        if (!instruction.match(line).hasMatch())
            continue;
        // The relocation objdump appends after a tab names its symbol, not a place.
        const qsizetype relocation = line.indexOf(QRegularExpression(QStringLiteral("\\t[0-9a-f]+: R_X86_64")));
        if (relocation >= 0)
            line.truncate(relocation);
        // The last match on the line counts, because objdump writes the comment with a
        // RIP-relative address at the end, after the operands.
        QRegularExpressionMatch last;
        for (auto it = named.globalMatch(line); it.hasNext();)
            last = it.next();
        if (last.hasMatch())
            found.append({current, last.captured(1).toULongLong(nullptr, 16), last.captured(2).toUtf8(), line});
    }
    return found;
}

// objdump's name split into its symbol and signed distance.
void splitName(const QByteArray& name, QByteArray* base, int64_t* distance)
{
    // The first group is greedy, so the split falls at the last signed number: "main+0x30+0x8"
    // gives "main+0x30" and 8, and "counter-0x10" gives "counter" and -16. A name without such an
    // ending is returned whole with distance 0.
    static const QRegularExpression offset(QStringLiteral("^(.*)([+-])0x([0-9a-f]+)$"));
    const QRegularExpressionMatch m = offset.match(QString::fromUtf8(name));
    *base = m.hasMatch() ? m.captured(1).toUtf8() : name;
    *distance = m.hasMatch() ? (m.captured(2) == "-" ? -1 : 1) * int64_t(m.captured(3).toULongLong(nullptr, 16)) : 0;
}

size_t sectionHolding(const SectionTable& sections, uint64_t address)
{
    // Index 0 is the null section that every ELF section table starts with, so the search begins
    // at 1.
    for (size_t i = 1; i < sections.count(); ++i) {
        const Elf64_Shdr& h = sections.headers[i];
        // Subtracting before comparing avoids adding address and size, which could overflow. A
        // section at 0x2000 of size 0x100 holds 0x20ff but not 0x2100, and one of size 0 holds
        // nothing. Thread-local sections are left out because .tbss takes no room in the image and
        // its range can overlap the sections after it.
        if ((h.sh_flags & SHF_ALLOC) && !(h.sh_flags & SHF_TLS) && address >= h.sh_addr && address - h.sh_addr < h.sh_size)
            return i;
    }
    return TargetNames::noSection;
}

// Why our name may differ from objdump's by design, or an empty text when it
// should not differ at all.
QString designedDifference(const Named& n, const QByteArray& ours, const SectionTable& sections, bool relocatable,
                           const std::vector<DataSymbol>& symbols, const std::vector<Relocation>& dynamic)
{
    QByteArray base;
    int64_t distance = 0;
    splitName(n.name, &base, &distance);
    if (ours.startsWith("sub_"))
        return QStringLiteral("the map names an unwind-table function where objdump has no sized symbol");
    if (!relocatable && !relocationsIn(dynamic, n.address, n.address + 1).empty() && ours == base)
        return QStringLiteral("a GOT slot of a defined symbol, which objdump names by its distance to the symbol");
    for (RelocationRange word = relocationsIn(dynamic, n.address, n.address + 1); !relocatable && !word.empty();
         ++word.first) {
        const uint32_t type = word.first->type;
        const bool gotSlot = type == R_X86_64_GLOB_DAT || type == R_X86_64_JUMP_SLOT || type == R_X86_64_TPOFF64
            || type == R_X86_64_DTPMOD64 || type == R_X86_64_DTPOFF64;
        if (!gotSlot && word.first->symbol == base)
            return QStringLiteral("a relocated word outside the GOT, which objdump names by its relocation's symbol");
    }
    if (distance < 0)
        return QStringLiteral("objdump names it after a symbol that follows it");
    const size_t section = relocatable ? sectionIndex(sections, n.section) : sectionHolding(sections, n.address);
    const uint64_t baseAddress = n.address - uint64_t(distance);
    const bool baseInSection = std::any_of(symbols.begin(), symbols.end(), [&](const DataSymbol& s) {
        return s.name == base && s.address == baseAddress && s.section == section;
    });
    if (!baseInSection && !base.endsWith("@plt"))
        return QStringLiteral("objdump names it from another section");
    if (base.endsWith("@plt") && section != sectionHolding(sections, baseAddress))
        return QStringLiteral("objdump names it from another section");
    return QString();
}

// Where an instruction lies: its section by name and occurrence ("#1" for the
// second section of that name), and its address.
QString placeKey(const QByteArray& section, int occurrence, const QString& address)
{
    // The second ".text" and address 1f give ".text#1 1f". Both listings are joined on this text,
    // so both must count occurrences alike and write addresses the same way: lowercase
    // hexadecimal, no prefix, no leading zeros.
    return QStringLiteral("%1#%2 %3").arg(QString::fromUtf8(section)).arg(occurrence).arg(address);
}

// What quarnel-inspect prints of a file's rows: the annotation of every
// instruction, by place, and the address of each entry's first instruction,
// by the entry's name.
struct InspectedRows
{
    // Instructions without an annotation are held too, with an empty text, so that a missing row
    // can be told from an empty one.
    QHash<QString, QByteArray> annotations;
    // A multi-hash, because several entries may have the same name at different addresses.
    QMultiHash<QByteArray, uint64_t> entries;
};

InspectedRows inspectedRows(const QString& path)
{
    static const QRegularExpression storeIndex(QStringLiteral(" \\[[0-9]+\\]$"));
    InspectedRows rows;
    QHash<QByteArray, int> seen;
    int occurrence = 0;
    QByteArray section;
    bool entryStarts = false;
    for (const QString& line : runTool(QStringLiteral(QUARNEL_INSPECT), {"rows", "--repeat-entry", path}).split('\n')) {
        const QStringList fields = line.split('\t');
        if (fields.size() != 6)
            continue;
        if (fields[1].isEmpty() && fields[2].isEmpty()) {
            section = QString(fields[0]).remove(storeIndex).toUtf8();
            occurrence = seen[section]++;
        } else if (fields[2].isEmpty()) {
            entryStarts = true;
        } else {
            rows.annotations.insert(placeKey(section, occurrence, fields[2]), fields[5].toUtf8());
            if (entryStarts)
                rows.entries.insert(fields[1].toUtf8(), fields[2].toULongLong(nullptr, 16));
            entryStarts = false;
        }
    }
    return rows;
}

// Whether a name of ours, "BASE" or "BASE+0xN", stands for the address, BASE
// being one of the places given.
bool namesAddress(const QByteArray& name, uint64_t address, const QMultiHash<QByteArray, uint64_t>& places)
{
    QByteArray base;
    int64_t distance = 0;
    splitName(name, &base, &distance);
    // An unknown base gives an empty list, and the answer is then no.
    const QList<uint64_t> starts = places.values(base);
    // One matching start is enough: with "main" at 0x1000, "main+0x8" stands for 0x1008. A
    // negative distance works too, because the unsigned sum wraps around.
    return std::any_of(starts.begin(), starts.end(), [&](uint64_t at) { return at + uint64_t(distance) == address; });
}

// One instruction of objdump's listing: where it is, how long, the place it
// names (a name of none) and the relocations shown after it.
struct ListedInstruction
{
    // Made by placeKey, and looked up among the annotations of the inspected rows.
    QString key;
    Named named;
    uint64_t address = 0;
    // In bytes. The PC-relative relocations need it to find the instruction's end.
    uint64_t size = 0;
    QList<std::pair<uint64_t, QByteArray>> relocations; // field offset, "TYPE TARGET"
};

QList<ListedInstruction> objdumpInstructions(const QString& path, bool relocations)
{
    static const QRegularExpression section(QStringLiteral("^Disassembly of section (.*):$"));
    // The second group holds the instruction's bytes, from which the size is counted. Lines
    // without an operand text column do not match.
    static const QRegularExpression instruction(QStringLiteral("^ +([0-9a-f]+):\\t([0-9a-f ]+)\\t(.*)$"));
    static const QRegularExpression relocation(QStringLiteral("\\t([0-9a-f]+): (R_X86_64_\\w+)\\t(\\S+)"));
    static const QRegularExpression named(QStringLiteral("([0-9a-f]+) <([^>]+)>"));
    QList<ListedInstruction> found;
    QHash<QByteArray, int> seen;
    QByteArray current;
    int occurrence = 0;
    for (QString line : objdump({relocations ? "-dr" : "-d", "-w", path}).split('\n')) {
        const QRegularExpressionMatch s = section.match(line);
        if (s.hasMatch()) {
            current = s.captured(1).toUtf8();
            // Counted in the same way as in inspectedRows: headings of one name number 0, 1 and so
            // on in the order they appear.
            occurrence = seen[current]++;
        }
        const QRegularExpressionMatch m = instruction.match(line);
        if (!m.hasMatch())
            continue;
        ListedInstruction listed;
        listed.address = m.captured(1).toULongLong(nullptr, 16);
        // Counts the byte pairs once the padding is gone: "e8 00 00 00 00" gives 5.
        listed.size = uint64_t(m.captured(2).simplified().split(' ').size());
        listed.key = placeKey(current, occurrence, QString::number(listed.address, 16));
        // The relocations are collected before the line is cut below, since the cut removes them.
        for (auto it = relocation.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch r = it.next();
            listed.relocations.append({r.captured(1).toULongLong(nullptr, 16), (r.captured(2) + ' ' + r.captured(3)).toUtf8()});
        }
        // From here on the relocation text is cut off, so a symbol in it cannot be mistaken for
        // the place the instruction names.
        const qsizetype first = line.indexOf(relocation);
        if (first >= 0)
            line.truncate(first);
        QRegularExpressionMatch last;
        for (auto it = named.globalMatch(line); it.hasNext();)
            last = it.next();
        if (last.hasMatch())
            listed.named = {current, last.captured(1).toULongLong(nullptr, 16), last.captured(2).toUtf8(), line};
        // An instruction with neither a named place nor a relocation is dropped, as there is
        // nothing to compare it with.
        if (!listed.named.name.isEmpty() || !listed.relocations.isEmpty())
            found.append(listed);
    }
    return found;
}

// What the annotation of an object's relocated instruction should read: the
// place the first relocation leads to, counted from the instruction's end for
// the PC-relative types, then every relocation as objdump prints it.
QByteArray expectedRelocated(const ListedInstruction& listed)
{
    static const QRegularExpression target(QStringLiteral("^R_X86_64_(\\w+) (.*?)(?:([+-])0x([0-9a-f]+))?$"));
    QByteArray text;
    const QRegularExpressionMatch m = target.match(QString::fromUtf8(listed.relocations.first().second));
    static const QRegularExpression fromGot(QStringLiteral("^(GOT32|GOT64|GOTOFF64|GOTPC32|GOTPC64|GOTPLT64|PLTOFF64)$"));
    if (m.hasMatch() && !m.captured(2).startsWith('*') && !fromGot.match(m.captured(1)).hasMatch()) {
        int64_t distance = (m.captured(3) == "-" ? -1 : 1) * int64_t(m.captured(4).toULongLong(nullptr, 16));
        if (m.captured(1).contains(QRegularExpression(QStringLiteral("PC|PLT|TLSGD|TLSLD|GOTTPOFF"))))
            distance += int64_t(listed.address + listed.size - listed.relocations.first().first);
        text = '<' + m.captured(2).toUtf8();
        if (distance != 0)
            text += (distance < 0 ? "-0x" : "+0x") + QByteArray::number(qulonglong(distance < 0 ? -distance : distance), 16);
        text += '>';
    }
    for (const auto& relocation : listed.relocations)
        text += (text.isEmpty() ? "" : "  ") + relocation.second;
    return text;
}

// A linked file of three sections: code at 0xff0 whose map starts at 0x1000,
// data at 0x2000 and a GOT at 0x3000.
TargetNames ruleNamer(bool relocatable)
{
    SectionTable sections;
    const auto add = [&](const char* name, uint64_t address, uint64_t size, uint64_t flags) {
        Elf64_Shdr header{};
        header.sh_type = SHT_PROGBITS;
        header.sh_flags = flags;
        header.sh_addr = relocatable ? 0 : address;
        header.sh_size = size;
        sections.headers.push_back(header);
        sections.names.push_back(name);
    };
    add("", 0, 0, 0);
    add(".text", 0xff0, 0x100, SHF_ALLOC | SHF_EXECINSTR);
    add(".data", 0x2000, 0x100, SHF_ALLOC | SHF_WRITE);
    add(".got", 0x3000, 0x20, SHF_ALLOC | SHF_WRITE);
    const uint64_t base = relocatable ? 0 : 0x1000;
    const auto entry = [&](uint64_t at, uint64_t size, const char* name, CodeEntryKind kind) {
        CodeEntry e;
        e.address = base + at;
        e.size = size;
        e.name = name;
        e.kind = kind;
        return e;
    };
    std::vector<SectionCode> code{{1,
                                   {entry(0, 0x20, "main", CodeEntryKind::Symbol),
                                    entry(0, 0x20, "main_alias", CodeEntryKind::Symbol),
                                    entry(0x30, 0x10, "main+0x30", CodeEntryKind::Gap),
                                    entry(0x50, 0x10, "sub_1050", CodeEntryKind::Unwind)}}};
    const uint64_t data = relocatable ? 0 : 0x2000;
    std::vector<DataSymbol> symbols{
        {base, 0x20, 1, "main_alias", true, false, true},
        {base, 0x20, 1, "main", true, false, false},
        {data, 4, 2, "counter", false, true, true},
        {data + 0x10, 8, 2, "local_table", false, true, false},
        {data + 0x10, 8, 2, "table", false, true, true},
        {data + 0x10, 8, 2, ".hidden_table", false, true, true},
    };
    std::vector<Relocation> dynamic;
    if (!relocatable) {
        dynamic.push_back(Relocation{0x3008, R_X86_64_GLOB_DAT, 3, 0, "free@GLIBC_2.2.5"});
        dynamic.push_back(Relocation{0x3010, R_X86_64_RELATIVE, 0, 0x2000, "*ABS*"});
        dynamic.push_back(Relocation{0x2018, R_X86_64_64, 4, 0, "ext_meta"});
    }
    return TargetNames(sections, relocatable, std::move(code), std::move(symbols), std::move(dynamic));
}

} // namespace

class TestTargets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void objectRelocationsMatchObjdump_data();
    void objectRelocationsMatchObjdump();
    void dynamicRelocationsMatchObjdump_data();
    void dynamicRelocationsMatchObjdump();
    void relocationText_data();
    void relocationText();
    void namingRules_data();
    void namingRules();
    void codeOfASectionOutsideTheTable();
    void namingRulesOnAFixture_data();
    void namingRulesOnAFixture();
    void threadLocalOffsetStartsNoEntry();
    void namesMatchObjdump_data();
    void namesMatchObjdump();
    void annotationsMatchObjdump_data();
    void annotationsMatchObjdump();
};

void TestTargets::init()
{
    if (rowOfAnotherShard())
        QSKIP("run by another CTest entry of this program");
}

void TestTargets::objectRelocationsMatchObjdump_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"object.o", "inline.o"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every relocation objdump -dr shows in the code, with its type, symbol (a
// section symbol by its section) and addend, and no other.
void TestTargets::objectRelocationsMatchObjdump()
{
    QFETCH(QString, fixture);
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(!bytes.isEmpty());
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const SectionTable sections = sectionTable(readElfTables(bytes));
    QStringList ours;
    for (const SectionRelocations& s : objectRelocations(file, sections)) {
        // objdump -d shows only executable sections, so relocations of data sections have no
        // counterpart in its listing.
        if (!(sections.headers[s.section].sh_flags & SHF_EXECINSTR))
            continue;
        for (const Relocation& r : s.relocations)
            ours << QStringLiteral("%1 %2 %3")
                        .arg(QString::fromUtf8(sections.names[s.section]))
                        .arg(r.offset, 0, 16)
                        .arg(QString::fromUtf8(formatRelocation(r)));
    }
    const QStringList theirs = objdumpCodeRelocations(fixturePath(fixture));
    // Without this, two empty lists would compare equal and the test would pass having checked
    // nothing.
    QVERIFY(!theirs.isEmpty());
    // The lists are compared in order, so a relocation in the wrong position fails as well as a
    // wrong one.
    QCOMPARE(ours, theirs);
}

void TestTargets::dynamicRelocationsMatchObjdump_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "nopie", "stripped", "libshared.so", "libinline.so", "ifunc", "libversioned.so"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The symbols of the dynamic relocations carry their versions as objdump
// prints them: needed ones, "Base", and versions the file defines.
void TestTargets::dynamicRelocationsMatchObjdump()
{
    QFETCH(QString, fixture);
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(!bytes.isEmpty());
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    QStringList ours;
    // The addend is left out, as it is on objdump's side.
    for (const Relocation& r : dynamicRelocations(file, sectionTable(readElfTables(bytes))))
        ours << QStringLiteral("%1 %2 %3")
                    .arg(r.offset, 0, 16)
                    .arg(QString::fromUtf8(relocationTypeName(r.type)), QString::fromUtf8(r.symbol));
    QStringList theirs = objdumpDynamicRelocations(fixturePath(fixture));
    QVERIFY(!theirs.isEmpty());
    // objdump lists the tables in their order, each in its own; ours are sorted
    // by offset.
    std::stable_sort(theirs.begin(), theirs.end(), [](const QString& a, const QString& b) {
        // The offsets are compared as numbers, because as unpadded text "1000" would come before
        // "ff8". The stable sort keeps objdump's order for equal offsets.
        return a.section(' ', 0, 0).toULongLong(nullptr, 16) < b.section(' ', 0, 0).toULongLong(nullptr, 16);
    });
    QCOMPARE(ours, theirs);
}

void TestTargets::relocationText_data()
{
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<qint64>("addend");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("call") << uint32_t(R_X86_64_PLT32) << QByteArray("printf") << qint64(-4)
                          << QByteArray("R_X86_64_PLT32 printf-0x4");
    QTest::newRow("section symbol") << uint32_t(R_X86_64_PC32) << QByteArray(".bss") << qint64(0x7c)
                                    << QByteArray("R_X86_64_PC32 .bss+0x7c");
    QTest::newRow("no addend") << uint32_t(R_X86_64_64) << QByteArray("counter") << qint64(0)
                               << QByteArray("R_X86_64_64 counter");
    // This value has no positive counterpart in 64 signed bits, so the text must come out right
    // without relying on a plain negation.
    QTest::newRow("most negative addend") << uint32_t(R_X86_64_REX_GOTPCRELX) << QByteArray("x")
                                          << std::numeric_limits<qint64>::min()
                                          << QByteArray("R_X86_64_REX_GOTPCRELX x-0x8000000000000000");
    QTest::newRow("last type") << uint32_t(R_X86_64_GOTPCRELX) << QByteArray("g") << qint64(-4)
                               << QByteArray("R_X86_64_GOTPCRELX g-0x4");
    // A type without a name is shown by its number in hexadecimal, so the text still tells which
    // one it was.
    QTest::newRow("unknown type") << uint32_t(0x7f) << QByteArray("g") << qint64(1)
                                  << QByteArray("R_X86_64_0x7f g+0x1");
}

void TestTargets::relocationText()
{
    QFETCH(uint32_t, type);
    QFETCH(QByteArray, symbol);
    QFETCH(qint64, addend);
    QFETCH(QByteArray, expected);
    Relocation r;
    r.type = type;
    r.symbol = symbol;
    r.addend = addend;
    QCOMPARE(formatRelocation(r), expected);
}

void TestTargets::namingRules_data()
{
    QTest::addColumn<bool>("relocatable");
    QTest::addColumn<quint64>("address");
    QTest::addColumn<int>("section");
    QTest::addColumn<QByteArray>("expected");
    const int none = int(TargetNames::noSection);
    QTest::newRow("code: the symbol objdump ranks first at the address") << false << quint64(0x1000) << none
                                                                        << QByteArray("<main_alias>");
    QTest::newRow("code: inside a symbol") << false << quint64(0x1008) << none << QByteArray("<main_alias+0x8>");
    QTest::newRow("code: padding after a symbol") << false << quint64(0x1024) << none << QByteArray("<main_alias+0x24>");
    QTest::newRow("code: inside a piece, after the entry objdump ranks first") << false << quint64(0x1038) << none
                                                                               << QByteArray("<main_alias+0x38>");
    QTest::newRow("code: an unwind-table function") << false << quint64(0x1054) << none << QByteArray("<sub_1050+0x4>");
    QTest::newRow("code: before the first entry") << false << quint64(0xff8) << none << QByteArray("<.text+0x8>");
    QTest::newRow("data: an object") << false << quint64(0x2000) << none << QByteArray("<counter>");
    QTest::newRow("data: past the object's size") << false << quint64(0x2006) << none << QByteArray("<counter+0x6>");
    QTest::newRow("data: the global object before the local and the dotted one")
        << false << quint64(0x2014) << none << QByteArray("<table+0x4>");
    QTest::newRow("GOT slot by its relocation's symbol") << false << quint64(0x3008) << none
                                                         << QByteArray("<free@GLIBC_2.2.5>");
    QTest::newRow("GOT slot of a relative relocation: the section") << false << quint64(0x3010) << none
                                                                    << QByteArray("<.got+0x10>");
    QTest::newRow("a relocated word outside the GOT: the symbol before it") << false << quint64(0x2018) << none
                                                                           << QByteArray("<table+0x8>");
    QTest::newRow("outside every section") << false << quint64(0x9000) << none << QByteArray();
    QTest::newRow("object: code in its section") << true << quint64(0x38) << 1 << QByteArray("<main_alias+0x38>");
    QTest::newRow("object: data in its section") << true << quint64(0x2) << 2 << QByteArray("<counter+0x2>");
    QTest::newRow("object: a section without symbols") << true << quint64(0x8) << 3 << QByteArray("<.got+0x8>");
    QTest::newRow("object: no section given") << true << quint64(0x8) << none << QByteArray();
    QTest::newRow("object: a section out of range") << true << quint64(0x8) << 9 << QByteArray();
}

void TestTargets::namingRules()
{
    QFETCH(bool, relocatable);
    QFETCH(quint64, address);
    QFETCH(int, section);
    QFETCH(QByteArray, expected);
    const size_t index = section == int(TargetNames::noSection) ? TargetNames::noSection : size_t(section);
    QCOMPARE(ruleNamer(relocatable).annotation(address, index), expected);
}

// Code handed over for a section index the table does not have names nothing,
// and its aliases are not ranked against the symbols of a section that is not
// there (AddressSanitizer saw the read past the table).
void TestTargets::codeOfASectionOutsideTheTable()
{
    SectionTable sections;
    // The header is pushed twice: first zeroed as the null section, then filled in as .text.
    Elf64_Shdr text{};
    sections.headers.push_back(text);
    sections.names.push_back("");
    text.sh_type = SHT_PROGBITS;
    text.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    text.sh_addr = 0x1000;
    text.sh_size = 0x100;
    sections.headers.push_back(text);
    sections.names.push_back(".text");
    CodeEntry main;
    main.address = 0x1000;
    main.size = 0x20;
    main.name = "main";
    main.kind = CodeEntryKind::Symbol;
    CodeEntry alias = main;
    alias.name = "main_alias";
    // Index 99 is far outside the table of two sections. It carries two entries at one address, as
    // only a tie calls for ranking, and the valid section after it shows that naming still works.
    std::vector<SectionCode> code{{99, {main, alias}}, {1, {main}}};
    std::vector<DataSymbol> symbols{{0x1000, 0x20, 1, "main", true, false, true}};
    const TargetNames names(sections, false, std::move(code), std::move(symbols), {});
    // name gives the bare text, where annotation puts it in angle brackets.
    QCOMPARE(names.name(0x1008), QByteArray("main+0x8"));
}

// Each naming rule at a target, on the assembled fixture, as the Disassembly
// annotates the instruction at the address.
void TestTargets::namingRulesOnAFixture_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("a GOT slot: its relocation's symbol") << "libnaming.so" << "10007" << QByteArray("<ext_var@Base>");
    QTest::newRow("a relocated word outside the GOT: the object holding it")
        << "libnaming.so" << "10000" << QByteArray("<data_object+0x8>");
    QTest::newRow("a size-0 exported function, not sub_ADDRESS") << "libnaming.so" << "1000e" << QByteArray("<sized0>");
    QTest::newRow("a function over a plain label at its address") << "libnaming.so" << "10013" << QByteArray("<func0>");
    QTest::newRow("a static symbol: no version") << "libnaming.so" << "10013" << QByteArray("<func0>");
    QTest::newRow("a dynamic symbol: its version") << "stripped-libnaming.so" << "1000e"
                                                   << QByteArray("<sized0@@NAMING_1>");
    QTest::newRow("a dynamic function over a plain label: its version")
        << "stripped-libnaming.so" << "10013" << QByteArray("<func0@@NAMING_1>");
    QTest::newRow("a label inside a function") << "libnaming.so" << "10085" << QByteArray("<large_tail>");
    QTest::newRow("large model: GOTPC64 leads to no place itself")
        << "naming.o" << "47" << QByteArray("R_X86_64_GOTPC64 _GLOBAL_OFFSET_TABLE_+0x2");
    QTest::newRow("large model: GOT64 is a slot's distance from the GOT")
        << "naming.o" << "54" << QByteArray("R_X86_64_GOT64 counter");
    QTest::newRow("large model: GOTOFF64 is a distance from the GOT")
        << "naming.o" << "62" << QByteArray("R_X86_64_GOTOFF64 counter");
    QTest::newRow("large model: PLTOFF64 is a distance from the GOT")
        << "naming.o" << "6c" << QByteArray("R_X86_64_PLTOFF64 ext_func");
}

void TestTargets::namingRulesOnAFixture()
{
    QFETCH(QString, fixture);
    QFETCH(QString, address);
    QFETCH(QByteArray, expected);
    const InspectedRows rows = inspectedRows(fixturePath(fixture));
    const QString key = placeKey(".text", 0, address);
    QVERIFY2(rows.annotations.contains(key), qPrintable(address));
    QCOMPARE(rows.annotations.value(key), expected);
}

// A thread-local variable's value is an offset in the thread's block: where it
// equals an address inside a function, it starts no entry there, and the
// function decodes whole, as objdump shows it.
void TestTargets::threadLocalOffsetStartsNoEntry()
{
    const QString path = fixturePath(QStringLiteral("libnaming.so"));
    static const QRegularExpression threadLocal(QStringLiteral("^([0-9a-f]+) .*\\.tbss\\s+\\S+\\s+tls_victim$"),
                                                QRegularExpression::MultilineOption);
    const uint64_t offset = threadLocal.match(objdump({"-t", path})).captured(1).toULongLong(nullptr, 16);
    const InspectedRows rows = inspectedRows(path);
    const QList<uint64_t> entryStarts = rows.entries.values("entry");
    QCOMPARE(entryStarts, QList<uint64_t>{0x10000});
    QVERIFY2(offset > 0x10000 && offset < 0x10025, "the fixture's thread-local offset lies inside entry");
    QVERIFY(!rows.entries.contains("tls_victim"));
    for (const ListedInstruction& listed : objdumpInstructions(path, false))
        if (listed.key.startsWith(".text#0 "))
            QVERIFY2(rows.annotations.contains(listed.key), qPrintable(listed.key));
}

void TestTargets::namesMatchObjdump_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("relocations");
    for (const char* name : {"pie", "nopie", "static", "stripped", "libshared.so", "libstripped.so", "libversioned.so",
                             "pieibt", "ifunc", "libinline.so", "stripped-nopie"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    // Objects run twice, without and with the relocations in the listing. The names expected are
    // the same, since the relocation text is cut off before names are read.
    for (const char* name : {"object.o", "inline.o"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 -d").arg(QLatin1String(name)))) << QString::fromLatin1(name) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 -dr").arg(QLatin1String(name)))) << QString::fromLatin1(name) << true;
    }
}

// Every place objdump names at an instruction gets objdump's name, but where
// the difference is by design; the agreement is printed per fixture.
void TestTargets::namesMatchObjdump()
{
    QFETCH(QString, fixture);
    QFETCH(bool, relocations);
    const QByteArray bytes = readFixture(fixture);
    QVERIFY(!bytes.isEmpty());
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const ElfTables tables = readElfTables(bytes);
    const SectionTable sections = sectionTable(tables);
    const std::unique_ptr<ElfFile> elf = elfFileOf(bytes);
    const TargetNames names = TargetNames::forFile(*elf, storedCode(bytes, sections));
    const std::vector<DataSymbol> symbols = fileDataSymbols(*elf);
    const std::vector<Relocation> dynamic = dynamicRelocations(file, sections);
    const QList<Named> theirs = objdumpNames(fixturePath(fixture), relocations);
    QVERIFY(!theirs.isEmpty());
    int agreed = 0;
    // Each reason by design, with its count and its first case.
    std::map<QString, std::pair<int, QString>> designed;
    QStringList faults;
    for (const Named& n : theirs) {
        const QByteArray ours =
            names.name(n.address, tables.relocatable ? sectionIndex(sections, n.section) : TargetNames::noSection);
        if (ours == n.name) {
            ++agreed;
            continue;
        }
        const QString why = designedDifference(n, ours, sections, tables.relocatable, symbols, dynamic);
        if (why.isEmpty())
            faults << QStringLiteral("%1: ours <%2>").arg(n.line.trimmed(), QString::fromUtf8(ours));
        else if (designed[why].first++ == 0)
            designed[why].second = QStringLiteral("%1: ours <%2>").arg(n.line.trimmed(), QString::fromUtf8(ours));
    }
    int byDesign = 0;
    for (const auto& entry : designed)
        byDesign += entry.second.first;
    const int comparable = int(theirs.size()) - byDesign;
    qInfo("%s: %d of %lld named as objdump names them (%.2f%%); %d of the %d not different by design (%.2f%%)",
          qPrintable(fixture), agreed, qlonglong(theirs.size()), 100.0 * agreed / double(theirs.size()), agreed,
          comparable, comparable ? 100.0 * agreed / comparable : 100.0);
    for (const auto& [why, cases] : designed)
        qInfo("  %d by design: %s, as %s", cases.first, qPrintable(why), qPrintable(cases.second));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join('\n')));
}

void TestTargets::annotationsMatchObjdump_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fixture");
    for (const char* name : {"pie", "nopie", "static", "stripped", "stripped-nopie", "stripped-libshared.so", "libshared.so",
                             "libstripped.so", "libversioned.so", "pieibt", "ifunc", "libinline.so", "object.o",
                             "inline.o", "sections.o"})
        QTest::newRow(name) << fixturePath(QString::fromLatin1(name)) << true;
    // Other files to measure, when asked for: paths separated by colons.
    for (const QString& path : qEnvironmentVariable("QUARNEL_ANNOTATED_FILES").split(':', Qt::SkipEmptyParts))
        QTest::newRow(qPrintable(path)) << path << false;
}

// End to end, through the rows quarnel-inspect prints: the decoder's target,
// named, is the place objdump names at the same instruction; in an object,
// a relocated instruction names the place its first relocation leads to and
// shows every relocation as objdump -dr does. The fixtures agree wholly, but
// for the differences by design; other files at 99.5% at least.
void TestTargets::annotationsMatchObjdump()
{
    QFETCH(QString, path);
    QFETCH(bool, fixture);
    QFile opened(path);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    const QByteArray bytes = opened.readAll();
    const ByteReader file(bytes.constData(), uint64_t(bytes.size()));
    const ElfTables tables = readElfTables(bytes);
    const SectionTable sections = sectionTable(tables);
    const std::vector<DataSymbol> symbols = fileDataSymbols(*elfFileOf(bytes));
    const std::vector<Relocation> dynamic = dynamicRelocations(file, sections);
    const InspectedRows rows = inspectedRows(path);
    const QHash<QString, QByteArray>& ours = rows.annotations;
    // What our names may stand on in a linked file: entries, symbols, sections
    // and GOT slots.
    QMultiHash<QByteArray, uint64_t> places = rows.entries;
    for (const DataSymbol& symbol : symbols)
        places.insert(symbol.name, symbol.address);
    for (size_t i = 0; i < sections.count(); ++i)
        places.insert(sections.names[i], sections.headers[i].sh_addr);
    for (const Relocation& slot : dynamic)
        places.insert(slot.symbol, slot.offset);
    const QList<ListedInstruction> theirs = objdumpInstructions(path, tables.relocatable);
    QVERIFY(!ours.isEmpty() && !theirs.isEmpty());
    int agreed = 0;
    int byDesign = 0;
    int missing = 0;
    std::map<QString, int> designed;
    QStringList faults;
    for (const ListedInstruction& listed : theirs) {
        const auto row = ours.constFind(listed.key);
        if (row == ours.constEnd()) {
            ++missing;
            faults << QStringLiteral("%1: no row").arg(listed.named.line.trimmed());
            continue;
        }
        // The string a load of one shows after the place's name is not objdump's.
        const qsizetype quote = row->endsWith('"') ? row->indexOf(" \"") : -1;
        const QByteArray annotation = quote < 0 ? *row : row->left(quote);
        const QByteArray expected = listed.relocations.isEmpty() ? '<' + listed.named.name + '>'
                                                                 : expectedRelocated(listed);
        if (annotation == expected) {
            ++agreed;
            continue;
        }
        const QByteArray name = annotation.startsWith('<') && annotation.endsWith('>')
            ? annotation.mid(1, annotation.size() - 2)
            : annotation;
        const QString why = listed.relocations.isEmpty()
            ? designedDifference(listed.named, name, sections, tables.relocatable, symbols, dynamic)
            : QString();
        const bool outside = !tables.relocatable && name.isEmpty()
            && sectionHolding(sections, listed.named.address) == TargetNames::noSection;
        if (outside) {
            ++byDesign;
            ++designed[QStringLiteral("outside every section, where objdump names a symbol of a section before it")];
            continue;
        }
        // A name that differs by design must still stand for the place.
        if (!why.isEmpty() && (tables.relocatable || namesAddress(name, listed.named.address, places))) {
            ++byDesign;
            ++designed[why];
            continue;
        }
        faults << QStringLiteral("%1: ours %2, expected %3")
                      .arg(listed.named.line.trimmed(), QString::fromUtf8(*row), QString::fromUtf8(expected));
    }
    QSet<QString> listed;
    for (const ListedInstruction& instruction : theirs)
        listed.insert(instruction.key);
    int unlisted = 0;
    for (auto it = ours.constBegin(); it != ours.constEnd(); ++it)
        unlisted += !it.value().isEmpty() && !listed.contains(it.key());
    const int comparable = int(theirs.size()) - byDesign;
    const double share = comparable ? 100.0 * agreed / comparable : 100.0;
    qInfo("%s: %d of %d annotated as objdump has them (%.3f%%); %d more differ by design, each naming the same "
          "place but outside every section; %d without a row; %d annotated where objdump names nothing",
          qPrintable(path), agreed, comparable, share, byDesign, missing, unlisted);
    for (const auto& [why, count] : designed)
        qInfo("  %d by design: %s", count, qPrintable(why));
    for (const QString& fault : faults.mid(0, fixture ? 0 : 10))
        qInfo("  differs: %s", qPrintable(fault));
    if (fixture)
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join('\n')));
    else
        QVERIFY2(share >= 99.5, qPrintable(faults.mid(0, 20).join('\n')));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTargets)
#include "test_targets.moc"
