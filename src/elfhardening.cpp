/*
 * Turns what a parsed ELF file says about its protections and linking into a list of named values,
 * each with a text saying where the value was found. A temporary Summary reads the dynamic section
 * and the notes once, in its constructor, and items() then asks one method per item. Those methods
 * combine the stored results with the file header, the program and section headers and the model's
 * two symbol tables. Each answer carries the kind and index of the record behind it, or NoRecord
 * when the evidence is that something is absent. The symbol lists must be filled before items()
 * runs.
 */
#include "elfhardening.h"

#include "bytereader.h"
#include "elfdata.h"
#include "elfdynamic.h"
#include "elfnotes.h"

#include <QSet>

namespace {

// Caps what interpreter() takes from the segment, however large p_filesz claims to be.
const uint64_t longestInterpreter = 4096;
// How many of the fortified functions the evidence names.
const int namedFunctions = 3;

// The value of an item that has nothing to show, as opposed to a judged "no".
const char* const noValue = "-";
// Keeps an entry with a bad string offset visible in the list, and distinct from one whose string
// is really empty.
const char* const outsideTable = "<outside the string table>";

using Item = elfHardeningItem;

// The defaults suit evidence of absence, which has no record to point to; index means nothing
// while record is NoRecord.
Item item(const char* name, const QByteArray& value, const QString& evidence,
          Item::Record record = Item::NoRecord, size_t index = 0)
{
    return Item{name, value, evidence, record, int(index)};
}

// Types without a case here are shown as their number in hex: type 1 gives "0x1".
QString programTypeName(uint32_t type)
{
    switch (type) {
    case PT_DYNAMIC: return QStringLiteral("PT_DYNAMIC");
    case PT_INTERP: return QStringLiteral("PT_INTERP");
    case PT_NOTE: return QStringLiteral("PT_NOTE");
    case PT_GNU_STACK: return QStringLiteral("PT_GNU_STACK");
    case PT_GNU_RELRO: return QStringLiteral("PT_GNU_RELRO");
    default: return QStringLiteral("0x%1").arg(type, 0, 16);
    }
}

// What the summary is built from; the evidence names the records of data.
class Summary
{
public:
    Summary(const ByteReader& bytes, const Elf64_Ehdr& fileHeader, const std::vector<Elf64_Phdr>& programTable,
            const SectionTable& sectionTable, ElfData* model)
        : file(bytes), header(fileHeader), programs(programTable), sections(sectionTable), data(model),
          dynamic(readDynamicSection(bytes, programTable, sectionTable)),
          notes(readNotes(bytes, programTable, sectionTable))
    {
    }

    QList<Item> items() const
    {
        // pie() and nx() have branches of their own for ET_REL; the other five look at symbols and
        // notes, which an object file can have without program headers.
        if (header.e_type == ET_REL)
            return {pie(), nx(), canary(), fortify(), feature("ibt", GNU_PROPERTY_X86_FEATURE_1_IBT, "IBT"),
                    feature("shstk", GNU_PROPERTY_X86_FEATURE_1_SHSTK, "SHSTK"), isaNeeded()};
        return {pie(),
                relro(),
                nx(),
                canary(),
                fortify(),
                feature("ibt", GNU_PROPERTY_X86_FEATURE_1_IBT, "IBT"),
                feature("shstk", GNU_PROPERTY_X86_FEATURE_1_SHSTK, "SHSTK"),
                textrel(),
                strings("rpath", "DT_RPATH", dynamic.rpath),
                strings("runpath", "DT_RUNPATH", dynamic.runpath),
                strings("needed", "DT_NEEDED", dynamic.needed),
                strings("soname", "DT_SONAME", dynamic.soname),
                buildId(),
                interpreter(),
                abiTag(),
                isaNeeded()};
    }

private:
    // The first program header of a type, or -1.
    int program(uint32_t type) const
    {
        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].p_type == type)
                return int(i);
        // The callers test for a negative index before they use it: programText() and the direct
        // lookups index the table unchecked.
        return -1;
    }

    QString programText(int index) const
    {
        return QStringLiteral("%1 (program header %2)").arg(programTypeName(programs[size_t(index)].p_type)).arg(index);
    }

    // Needs a place that was found. With TablePlace::None it would fall through to the section
    // names, so callers first check that an entry or a note is present, or, as textrel() does,
    // that the table is not None.
    QString placeText(const TablePlace& place) const
    {
        if (place.table == TablePlace::Program)
            return programText(int(place.index));
        const QByteArray& name = sections.names[place.index];
        return QStringLiteral("%1 (section %2)")
            .arg(name.isEmpty() ? QStringLiteral("unnamed") : QString::fromUtf8(name))
            .arg(place.index);
    }

    static Item::Record recordOf(const TablePlace& place)
    {
        // None maps to NoRecord, so the index that goes with it is not used to find a record.
        return place.table == TablePlace::Program ? Item::ProgramRecord
               : place.table == TablePlace::Section ? Item::SectionRecord
                                                    : Item::NoRecord;
    }

    Item atPlace(const char* name, const QByteArray& value, const QString& evidence, const TablePlace& place) const
    {
        return item(name, value, evidence, recordOf(place), place.index);
    }

    // Entry 22 of a PT_DYNAMIC at program header 6 reads "DT_TEXTREL, dynamic entry 22 of
    // PT_DYNAMIC (program header 6)". The entry number counts from 0.
    QString entryText(const char* tag, size_t entry) const
    {
        return QStringLiteral("%1, dynamic entry %2 of %3")
            .arg(QLatin1String(tag))
            .arg(entry)
            .arg(placeText(dynamic.place));
    }

    // Names the flag before the entry that holds it, since one DT_FLAGS or DT_FLAGS_1 value
    // carries many flags.
    QString flagText(const char* flag, const char* tag, const DynamicValue& value) const
    {
        return QLatin1String(flag) + QStringLiteral(" in ") + entryText(tag, value.entry);
    }

    // The file type settles every case but ET_DYN, which position-independent executables and
    // shared libraries have in common; the code after the switch tells those two apart.
    Item pie() const
    {
        switch (header.e_type) {
        case ET_REL:
            return item("pie", "rel", QStringLiteral("e_type ET_REL"), Item::HeaderRecord);
        case ET_EXEC:
            return item("pie", "no", QStringLiteral("e_type ET_EXEC"), Item::HeaderRecord);
        case ET_DYN:
            break;
        // Other types, such as a core file, count as "no", with the number as evidence: ET_CORE
        // gives "e_type 4".
        default:
            return item("pie", "no", QStringLiteral("e_type %1").arg(header.e_type), Item::HeaderRecord);
        }
        // The explicit flag is asked before PT_INTERP because it also marks a static PIE, which
        // needs no interpreter.
        if (dynamic.flags1.present && (dynamic.flags1.value & DF_1_PIE))
            return atPlace("pie", "yes",
                           QStringLiteral("e_type ET_DYN, ") + flagText("DF_1_PIE", "DT_FLAGS_1", dynamic.flags1),
                           dynamic.place);
        // Without the flag, a request for an interpreter is taken as the sign of a program rather
        // than a library.
        const int interp = program(PT_INTERP);
        if (interp >= 0)
            return item("pie", "yes", QStringLiteral("e_type ET_DYN, ") + programText(interp), Item::ProgramRecord,
                        size_t(interp));
        return item("pie", "dso", QStringLiteral("e_type ET_DYN without DF_1_PIE or PT_INTERP"), Item::HeaderRecord);
    }

    // The entry that asks for immediate binding, or an empty text.
    QString immediateBinding() const
    {
        // Any of the three forms is enough; their order only decides which one the evidence names.
        // For the two flag words the bit must be set as well as the entry present.
        if (dynamic.flags.present && (dynamic.flags.value & DF_BIND_NOW))
            return flagText("DF_BIND_NOW", "DT_FLAGS", dynamic.flags);
        if (dynamic.flags1.present && (dynamic.flags1.value & DF_1_NOW))
            return flagText("DF_1_NOW", "DT_FLAGS_1", dynamic.flags1);
        // This tag asks by its mere presence, so its value is not looked at.
        if (dynamic.bindNow.present)
            return entryText("DT_BIND_NOW", dynamic.bindNow.entry);
        // relro() reads the empty text as lazy binding.
        return QString();
    }

    // "full" needs both the segment and immediate binding. With lazy binding the loader still
    // writes function addresses into the GOT while the program runs, so that part cannot be made
    // read-only after start-up, and the result is "partial".
    Item relro() const
    {
        const int index = program(PT_GNU_RELRO);
        if (index < 0)
            return item("relro", "none", QStringLiteral("no PT_GNU_RELRO"));
        const QString now = immediateBinding();
        if (now.isEmpty())
            return item("relro", "partial", programText(index) + QStringLiteral(", no immediate binding"),
                        Item::ProgramRecord, size_t(index));
        return item("relro", "full", programText(index) + QStringLiteral(", ") + now, Item::ProgramRecord,
                    size_t(index));
    }

    Item nx() const
    {
        // An object file has no segments; its wish for the stack is in the flags of a marker
        // section instead.
        if (header.e_type == ET_REL) {
            // Index 0 is the reserved null section. The first section with the marker's name
            // decides, as the loop returns there.
            for (size_t i = 1; i < sections.count(); ++i) {
                if (sections.names[i] != ".note.GNU-stack")
                    continue;
                const bool executable = sections.headers[i].sh_flags & SHF_EXECINSTR;
                return item("nx", executable ? "no" : "yes",
                            QStringLiteral(".note.GNU-stack (section %1) %2 SHF_EXECINSTR")
                                .arg(i)
                                .arg(executable ? QStringLiteral("with") : QStringLiteral("without")),
                            Item::SectionRecord, i);
            }
            // A missing marker counts as "no", like one with SHF_EXECINSTR: nothing in the object
            // says that it can do without an executable stack.
            return item("nx", "no", QStringLiteral("no .note.GNU-stack section"));
        }
        const int index = program(PT_GNU_STACK);
        // The same rule for linked files: without this header, nothing in the file asks for a
        // non-executable stack.
        if (index < 0)
            return item("nx", "no", QStringLiteral("no PT_GNU_STACK"));
        const bool executable = programs[size_t(index)].p_flags & PF_X;
        return item("nx", executable ? "no" : "yes",
                    programText(index) + (executable ? QStringLiteral(" with PF_X") : QStringLiteral(" without PF_X")),
                    Item::ProgramRecord, size_t(index));
    }

    // A symbol's name without the version that ".symtab" may append ("f@GLIBC_2.2.5").
    static QByteArray baseName(const QByteArray& name)
    {
        const qsizetype at = name.indexOf('@');
        return at < 0 ? name : name.left(at);
    }

    // Ties a symbol list to the record kind and table name that its indexes belong to, so that an
    // index found in a loop is reported against the right table. The list is borrowed from the
    // model and not freed here.
    struct SymbolList
    {
        QList<elfSymbol*>* symbols;
        Item::Record record;
        const char* table;
    };

    // The loader's table first: it names what the file imports.
    std::vector<SymbolList> symbolLists() const
    {
        return {{data->getDynSymbols(), Item::DynSymbolRecord, ".dynsym"},
                {data->getSymbols(), Item::SymbolRecord, ".symtab"}};
    }

    static QString symbolText(const QByteArray& name, const char* table, int index)
    {
        // The index is the position in the model's list, the same number that the item stores as
        // its record index.
        return QStringLiteral("%1 (%2 entry %3)").arg(QString::fromUtf8(name), QLatin1String(table)).arg(index);
    }

    // The first match ends the search, so a symbol in .dynsym is named in preference to the same
    // one in .symtab. Names must match exactly after the version is cut: "__stack_chk_fail_local"
    // does not count.
    Item canary() const
    {
        for (const SymbolList& list : symbolLists()) {
            for (int i = 0; i < list.symbols->size(); ++i) {
                const QByteArray name = baseName(list.symbols->at(i)->name);
                // The first is the function called when the check fails; the second is the guard
                // variable, on platforms that keep it in a global.
                if (name == "__stack_chk_fail" || name == "__stack_chk_guard")
                    return item("canary", "yes", symbolText(name, list.table, i), list.record, size_t(i));
            }
        }
        return item("canary", "no", QStringLiteral("no __stack_chk_fail or __stack_chk_guard symbol"));
    }

    // A fortified function: "__NAME_chk", defined as a function or referred to
    // (an object file's references have no type); the stack protector's own
    // "__stack_chk_*" are not.
    static bool fortified(const elfSymbol* symbol, const QByteArray& name)
    {
        // The low four bits of st_info hold the type, the high four the binding: 0x12 is a global
        // symbol of type 2, STT_FUNC.
        const unsigned char type = symbol->st_info & 0xf;
        // An empty st_shndx stands for a symbol without a defining section, which is accepted
        // whatever its type.
        const bool function = type == STT_FUNC || type == STT_GNU_IFUNC || symbol->st_shndx.isEmpty();
        // "__" and "_chk" take six characters, so a longer name has something between them. The
        // size test also rejects "__chk", where the prefix and the suffix overlap.
        return function && name.size() > 6 && name.startsWith("__") && name.endsWith("_chk")
               && !name.startsWith("__stack_chk");
    }

    // Counts distinct names over both tables, as an import is often listed in .dynsym and again in
    // .symtab. The item points to the first function found, while the evidence gives the total and
    // a few names.
    Item fortify() const
    {
        QSet<QByteArray> seen;
        QStringList names;
        Item found = item("fortify", "yes", QString());
        for (const SymbolList& list : symbolLists()) {
            for (int i = 0; i < list.symbols->size(); ++i) {
                const elfSymbol* symbol = list.symbols->at(i);
                const QByteArray name = baseName(symbol->name);
                // The name is compared without its version, so two versions of one function count
                // once.
                if (!fortified(symbol, name) || seen.contains(name))
                    continue;
                // Must come before the insert below: the set is empty only for the first function,
                // whose record the item takes.
                if (seen.isEmpty()) {
                    found.record = list.record;
                    found.index = i;
                }
                seen.insert(name);
                // Only the list of names stops growing at the limit; the set goes on, so that the
                // total stays right.
                if (names.size() < namedFunctions)
                    names.append(QString::fromUtf8(name));
            }
        }
        if (seen.isEmpty())
            return item("fortify", "no", QStringLiteral("no __*_chk function"));
        // Five functions give "5 __*_chk functions: " with three names and ", …"; a single one
        // gives "1 __*_chk function: " and its name. The dots appear just when the set holds more
        // than the names shown.
        found.evidence = QStringLiteral("%1 __*_chk function%2: %3%4")
                             .arg(seen.size())
                             .arg(seen.size() == 1 ? QString() : QStringLiteral("s"))
                             .arg(names.join(QStringLiteral(", ")))
                             .arg(seen.size() > names.size() ? QStringLiteral(", …") : QString());
        return found;
    }

    // Tells three kinds of "no" apart in the evidence: no property note, a note without the x86
    // feature word, and a word with the bit clear. With IBT as bit value 1 and SHSTK as 2, a word
    // of 1 gives "yes" for ibt and "no" for shstk.
    Item feature(const char* name, uint32_t bit, const char* feature) const
    {
        const PropertyNote& property = notes.property;
        if (!property.present)
            return item(name, "no", QStringLiteral("no GNU property note"));
        const QString note = QStringLiteral("the GNU property note in ") + placeText(property.place);
        if (!property.hasX86Features)
            return atPlace(name, "no", QStringLiteral("no x86 feature bits in ") + note, property.place);
        const bool set = property.x86Features & bit;
        return atPlace(name, set ? "yes" : "no",
                       QLatin1String(feature) + (set ? QStringLiteral(" among") : QStringLiteral(" not among"))
                           + QStringLiteral(" the x86 feature bits of ") + note,
                       property.place);
    }

    // Text relocations can be announced by a tag of their own or by a bit in DT_FLAGS; either
    // gives "yes", and the tag is named first when both are there.
    Item textrel() const
    {
        if (dynamic.textrel.present)
            return atPlace("textrel", "yes", entryText("DT_TEXTREL", dynamic.textrel.entry), dynamic.place);
        if (dynamic.flags.present && (dynamic.flags.value & DF_TEXTREL))
            return atPlace("textrel", "yes", flagText("DF_TEXTREL", "DT_FLAGS", dynamic.flags), dynamic.place);
        // Has to be ruled out before the last return, whose placeText() needs a real place.
        if (dynamic.place.table == TablePlace::None)
            return item("textrel", "no", QStringLiteral("no dynamic section"));
        return atPlace("textrel", "no",
                       QStringLiteral("no DT_TEXTREL, no DF_TEXTREL in DT_FLAGS of ") + placeText(dynamic.place),
                       dynamic.place);
    }

    // Joins the strings in the order of their entries. Two libraries give a value like "libm.so.6,
    // libc.so.6" with the evidence "2 DT_NEEDED entries of ..."; a single string has its own entry
    // named instead.
    Item strings(const char* name, const char* tag, const std::vector<DynamicString>& entries) const
    {
        if (entries.empty())
            return item(name, noValue, QStringLiteral("no %1").arg(QLatin1String(tag)));
        QList<QByteArray> texts;
        for (const DynamicString& entry : entries)
            texts.append(entry.inTable ? entry.text : QByteArray(outsideTable));
        const QString evidence = entries.size() == 1
                                     ? entryText(tag, entries.front().entry)
                                     : QStringLiteral("%1 %2 entries of %3")
                                           .arg(entries.size())
                                           .arg(QLatin1String(tag), placeText(dynamic.place));
        return atPlace(name, texts.join(", "), evidence, dynamic.place);
    }

    // A note with an empty descriptor still counts as found: the value is "-", but the evidence
    // names the note. Otherwise each byte becomes two hex digits, so a 20-byte id gives 40.
    Item buildId() const
    {
        if (!notes.buildId.present)
            return item("build-id", noValue, QStringLiteral("no GNU build-id note"));
        return atPlace("build-id", notes.buildId.id.isEmpty() ? QByteArray(noValue) : notes.buildId.id.toHex(),
                       QStringLiteral("the GNU build-id note in ") + placeText(notes.buildId.place),
                       notes.buildId.place);
    }

    Item interpreter() const
    {
        const int index = program(PT_INTERP);
        if (index < 0)
            return item("interpreter", noValue, QStringLiteral("no PT_INTERP"));
        const Elf64_Phdr& interp = programs[size_t(index)];
        // The size is capped first, then the range is cut to what the file holds, so neither a
        // huge p_filesz nor an offset past the end leads to reading outside it.
        const FileRange range = rangeInFile(file, interp.p_offset, std::min(interp.p_filesz, longestInterpreter));
        uint64_t length = 0;
        const char* path = file.string(range.offset, range.offset + range.size, &length);
        // An empty path is shown as "-"; otherwise QByteArray copies the bytes, so the value does
        // not depend on the file's buffer.
        return item("interpreter", length == 0 ? QByteArray(noValue) : QByteArray(path, qsizetype(length)),
                    programText(index), Item::ProgramRecord, size_t(index));
    }

    Item abiTag() const
    {
        const AbiTagNote& tag = notes.abiTag;
        if (!tag.present)
            return item("abi-tag", noValue, QStringLiteral("no GNU ABI tag note"));
        // Indexed by the tag's system number, so the order matters. A number past the end is
        // printed as such: 9 gives "OS 9".
        static const char* const systems[] = {"Linux", "Hurd", "Solaris", "FreeBSD", "NetBSD", "Syllable", "NaCl"};
        const QByteArray system =
            tag.os < std::size(systems) ? QByteArray(systems[tag.os]) : "OS " + QByteArray::number(tag.os);
        // System 0 with the numbers 3, 2 and 0 gives "Linux 3.2.0".
        return atPlace("abi-tag",
                       system + ' ' + QByteArray::number(tag.major) + '.' + QByteArray::number(tag.minor) + '.'
                           + QByteArray::number(tag.patch),
                       QStringLiteral("the GNU ABI tag note in ") + placeText(tag.place), tag.place);
    }

    Item isaNeeded() const
    {
        const PropertyNote& property = notes.property;
        // Covers both a missing note and a note without this property. When the flag is set, the
        // place is known too, as the note reader stores it before it reads the properties.
        if (!property.hasIsaNeeded)
            return item("isa-needed", noValue, QStringLiteral("no x86 ISA needed in a GNU property note"));
        return atPlace("isa-needed", x86IsaLevels(property.isaNeeded),
                       QStringLiteral("the GNU property note in ") + placeText(property.place), property.place);
    }

    // The references and the pointer are borrowed from the caller, so a Summary must not outlive
    // the call that made it.
    const ByteReader& file;
    const Elf64_Ehdr& header;
    const std::vector<Elf64_Phdr>& programs;
    const SectionTable& sections;
    ElfData* data;
    // Read once at construction and constant after that, so the items agree with each other and
    // their order of evaluation does not matter.
    const DynamicSection dynamic;
    const ElfNotes notes;
};

} // namespace

QList<elfHardeningItem> hardeningSummary(const ByteReader& file, const Elf64_Ehdr& header,
                                         const std::vector<Elf64_Phdr>& programs, const SectionTable& sections,
                                         ElfData* data)
{
    // The temporary lives until the whole list has been built, while the arguments it refers to
    // are still valid.
    return Summary(file, header, programs, sections, data).items();
}
