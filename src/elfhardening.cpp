#include "elfhardening.h"

#include "bytereader.h"
#include "elfdata.h"
#include "elfdynamic.h"
#include "elffile.h"
#include "elfnotes.h"
#include "hardeningsymbols.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Caps what interpreter() takes from the segment, however large p_filesz claims to be.
const uint64_t longestInterpreter = 4096;
// How many of the fortified functions the evidence names.
const int namedFunctions = 3;

const uint64_t programEntrySize = 56;
const uint64_t sectionEntrySize = 64;

const char* const noValue = "-";
const char* const unknownValue = "unknown";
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

// What the summary is built from; the evidence names the records that the
// reader stores in the model, which gives the file's directory.
class Summary
{
public:
    Summary(const ElfFile& elf, ElfData* model)
        : file(elf.bytes()), header(elf.header()), programs(elf.programs()), sections(elf.sections()),
          dynamic(readDynamicSection(file, programs, sections)), notes(readNotes(file, programs, sections)),
          programsGap(tableGap("program header table", header.e_phoff, header.e_phnum, programEntrySize,
                               programs.size())),
          sectionsGap(tableGap("section header table", header.e_shoff, header.e_shnum, sectionEntrySize,
                               sections.count())),
          dynamicGap(findDynamicGap()), notesGap(findNotesGap()),
          symbols(readHardeningSymbols(elf, selfContained())),
          symbolsGap(findSymbolsGap()), fileDirectory(model ? model->getFileDirectory() : QString())
    {
    }

    QList<Item> items() const
    {
        if (header.e_type == ET_REL)
            return {pie(),
                    nx(),
                    canary(),
                    fortify(),
                    fortified(),
                    fortifiable(),
                    safestack(),
                    cfi(),
                    feature("ibt", GNU_PROPERTY_X86_FEATURE_1_IBT, "IBT"),
                    feature("shstk", GNU_PROPERTY_X86_FEATURE_1_SHSTK, "SHSTK"),
                    symbolTables(),
                    isaNeeded()};
        return {pie(),
                relro(),
                nx(),
                canary(),
                fortify(),
                fortified(),
                fortifiable(),
                safestack(),
                cfi(),
                feature("ibt", GNU_PROPERTY_X86_FEATURE_1_IBT, "IBT"),
                feature("shstk", GNU_PROPERTY_X86_FEATURE_1_SHSTK, "SHSTK"),
                textrel(),
                strings("rpath", "DT_RPATH", dynamic.rpath),
                strings("runpath", "DT_RUNPATH", dynamic.runpath),
                rpathWritable(),
                symbolTables(),
                strings("needed", "DT_NEEDED", dynamic.needed),
                strings("soname", "DT_SONAME", dynamic.soname),
                buildId(),
                interpreter(),
                abiTag(),
                isaNeeded()};
    }

    // The structures found cut by the end of the file, beside the tables
    // whose entries the reader notes.
    QStringList notices() const
    {
        QStringList lines;
        if (!dynamicCut.isEmpty())
            lines.append(dynamicCut);
        if (!notesGap.isEmpty() && notesGap != programsGap && notesGap != sectionsGap)
            lines.append(notesGap);
        const int interp = program(PT_INTERP);
        if (interp >= 0)
            if (const QString cut = cutText(programText(interp), programs[size_t(interp)].p_offset,
                                            programs[size_t(interp)].p_filesz);
                !cut.isEmpty())
                lines.append(cut);
        return lines;
    }

private:
    static Item unknown(const char* name, const QString& why) { return item(name, unknownValue, why); }

    // "NAME cut at K of N bytes" when the range runs past the end of the file.
    QString cutText(const QString& name, uint64_t offset, uint64_t size) const
    {
        if (file.fits(offset, size))
            return QString();
        const uint64_t kept = offset < file.size() ? std::min(size, file.size() - offset) : 0;
        return QStringLiteral("%1 cut at %2 of %3 bytes").arg(name).arg(kept).arg(size);
    }

    QString tableGap(const char* table, uint64_t offset, uint64_t count, uint64_t entrySize, size_t kept) const
    {
        if (kept >= count)
            return QString();
        return cutText(QLatin1String(table), offset, count * entrySize);
    }

    // Why what the dynamic section does not say is not known: it is cut, or
    // it may lie in the part of the program header table that is missing.
    QString findDynamicGap()
    {
        if (dynamic.cut) {
            const TablePlace& place = dynamic.place;
            dynamicCut = place.table == TablePlace::Program
                             ? cutText(placeText(place), programs[place.index].p_offset, programs[place.index].p_filesz)
                             : cutText(placeText(place), sections.headers[place.index].sh_offset,
                                       sections.headers[place.index].sh_size);
            return dynamicCut;
        }
        if (dynamic.place.table == TablePlace::None)
            return programsGap.isEmpty() ? sectionsGap : programsGap;
        return QString();
    }

    // The first note area cut by the end of the file, or the missing part of
    // the table that would name the note segments.
    QString findNotesGap() const
    {
        bool sectionNotes = false;
        for (size_t i = 1; i < sections.count(); ++i) {
            if (sections.headers[i].sh_type != SHT_NOTE)
                continue;
            sectionNotes = true;
            const QString cut = cutText(placeText(TablePlace{TablePlace::Section, i}), sections.headers[i].sh_offset,
                                        sections.headers[i].sh_size);
            if (!cut.isEmpty())
                return cut;
        }
        // A note not found may lie in a section header that is cut off.
        if (sectionNotes)
            return sectionsGap;
        for (size_t i = 0; i < programs.size(); ++i) {
            if (programs[i].p_type != PT_NOTE)
                continue;
            const QString cut = cutText(programText(int(i)), programs[i].p_offset, programs[i].p_filesz);
            if (!cut.isEmpty())
                return cut;
        }
        return programsGap.isEmpty() ? sectionsGap : programsGap;
    }

    // A program that loads no library: its checked functions are its own.
    bool selfContained() const
    {
        const bool program = header.e_type == ET_EXEC || (dynamic.flags1.present && (dynamic.flags1.value & DF_1_PIE));
        return program && this->program(PT_INTERP) < 0 && dynamic.needed.empty() && programsGap.isEmpty()
               && dynamicGap.isEmpty();
    }

    // Why a symbol not found may still be in the file.
    QString findSymbolsGap() const
    {
        const HardeningSymbolTable& symtab = symbols.symtab;
        const HardeningSymbolTable& dynsym = symbols.dynsym;
        if (!symtab.present && !dynsym.present) {
            if (!sectionsGap.isEmpty())
                return sectionsGap;
            if (sections.count() == 0 && !dynamicGap.isEmpty())
                return dynamicGap;
            return QStringLiteral("no symbol table: .symtab and .dynsym absent");
        }
        if (!symtab.present && (header.e_type == ET_REL || selfContained()))
            return sectionsGap.isEmpty() ? QStringLiteral("no .symtab, where a file that loads no library names its "
                                                          "own functions")
                                         : sectionsGap;
        for (const HardeningSymbolTable* table : {&dynsym, &symtab})
            if (table->present && table->count < table->stated)
                return QStringLiteral("%1 of %2 entries of %3 lie outside the file")
                    .arg(table->stated - table->count)
                    .arg(table->stated)
                    .arg(QLatin1String(table->name));
        return QString();
    }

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

    Item pie() const
    {
        switch (header.e_type) {
        case ET_REL:
            return item("pie", "rel", QStringLiteral("e_type ET_REL"), Item::HeaderRecord);
        case ET_EXEC:
            return item("pie", "no", QStringLiteral("e_type ET_EXEC"), Item::HeaderRecord);
        case ET_DYN:
            break;
        default:
            return item("pie", "no", QStringLiteral("e_type %1").arg(header.e_type), Item::HeaderRecord);
        }
        if (dynamic.flags1.present && (dynamic.flags1.value & DF_1_PIE))
            return atPlace("pie", "yes",
                           QStringLiteral("e_type ET_DYN, ") + flagText("DF_1_PIE", "DT_FLAGS_1", dynamic.flags1),
                           dynamic.place);
        const int interp = program(PT_INTERP);
        if (interp >= 0)
            return item("pie", "yes", QStringLiteral("e_type ET_DYN, ") + programText(interp), Item::ProgramRecord,
                        size_t(interp));
        if (!programsGap.isEmpty() || !dynamicGap.isEmpty())
            return unknown("pie", QStringLiteral("e_type ET_DYN; ") + (programsGap.isEmpty() ? dynamicGap : programsGap));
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

    Item relro() const
    {
        const int index = program(PT_GNU_RELRO);
        if (index < 0)
            return programsGap.isEmpty() ? item("relro", "none", QStringLiteral("no PT_GNU_RELRO"))
                                         : unknown("relro", programsGap);
        const QString now = immediateBinding();
        if (!now.isEmpty())
            return item("relro", "full", programText(index) + QStringLiteral(", ") + now, Item::ProgramRecord,
                        size_t(index));
        if (selfContained())
            return staticRelro(index);
        if (!dynamicGap.isEmpty())
            return unknown("relro", programText(index) + QStringLiteral("; ") + dynamicGap);
        return item("relro", "partial", programText(index) + QStringLiteral(", no immediate binding"),
                    Item::ProgramRecord, size_t(index));
    }

    // A program that loads no library binds nothing at run time: its GOT is
    // read-only once every slot of it lies inside the PT_GNU_RELRO segment.
    Item staticRelro(int index) const
    {
        const Elf64_Phdr& relro = programs[size_t(index)];
        if (sections.count() == 0)
            return unknown("relro", programText(index) + QStringLiteral("; no section headers: the GOT is not found"));
        if (!sectionsGap.isEmpty())
            return unknown("relro", programText(index) + QStringLiteral("; ") + sectionsGap);
        QStringList inside;
        for (size_t i = 1; i < sections.count(); ++i) {
            const QByteArray& name = sections.names[i];
            if (name != ".got" && name != ".got.plt")
                continue;
            const Elf64_Shdr& got = sections.headers[i];
            const bool within = got.sh_addr >= relro.p_vaddr && got.sh_size <= relro.p_memsz
                                && got.sh_addr - relro.p_vaddr <= relro.p_memsz - got.sh_size;
            const QString place = placeText(TablePlace{TablePlace::Section, i});
            if (!within)
                return item("relro", "partial",
                            programText(index) + QStringLiteral(", no immediate binding; %1 lies outside it").arg(place),
                            Item::SectionRecord, i);
            inside.append(place);
        }
        return item("relro", "full",
                    programText(index)
                        + (inside.isEmpty() ? QStringLiteral(", no dynamic section and no GOT")
                                            : QStringLiteral(", no dynamic section; %1 inside it")
                                                  .arg(inside.join(QStringLiteral(", ")))),
                    Item::ProgramRecord, size_t(index));
    }

    Item nx() const
    {
        if (header.e_type == ET_REL) {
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
            return sectionsGap.isEmpty() ? item("nx", "no", QStringLiteral("no .note.GNU-stack section"))
                                         : unknown("nx", sectionsGap);
        }
        const int index = program(PT_GNU_STACK);
        if (index < 0)
            return programsGap.isEmpty() ? item("nx", "no", QStringLiteral("no PT_GNU_STACK"))
                                         : unknown("nx", programsGap);
        const bool executable = programs[size_t(index)].p_flags & PF_X;
        return item("nx", executable ? "no" : "yes",
                    programText(index) + (executable ? QStringLiteral(" with PF_X") : QStringLiteral(" without PF_X")),
                    Item::ProgramRecord, size_t(index));
    }

    // An item a symbol shows: "yes" with the symbol found, "no" with why
    // when the symbols were read whole and hold none.
    Item markedBySymbol(const char* name, const HardeningSymbol& symbol, const QString& absent) const
    {
        if (!symbol.name.isEmpty())
            return item(name, "yes", symbol.text(), symbol.record, symbol.index);
        if (!symbolsGap.isEmpty())
            return unknown(name, symbolsGap);
        return item(name, "no", absent);
    }

    Item canary() const
    {
        return markedBySymbol("canary", symbols.canary,
                              QStringLiteral("no __stack_chk_fail or __stack_chk_guard symbol"));
    }

    // Imports, or in a file that loads no library the calls of its code.
    QString countedAs() const
    {
        return selfContained() ? QStringLiteral("called") : QStringLiteral("imported");
    }

    static QString listText(const std::vector<HardeningSymbol>& list)
    {
        QStringList names;
        for (size_t i = 0; i < list.size() && i < size_t(namedFunctions); ++i)
            names.append(list[i].text());
        return names.join(QStringLiteral(", ")) + (list.size() > size_t(namedFunctions) ? QStringLiteral(", …") : QString());
    }

    Item counted(const char* name, const std::vector<HardeningSymbol>& list, const QString& what) const
    {
        if (list.empty())
            return symbolsGap.isEmpty() ? item(name, "0", QStringLiteral("no %1 %2").arg(countedAs(), what))
                                        : unknown(name, symbolsGap);
        const HardeningSymbol& first = list.front();
        return item(name, QByteArray::number(qulonglong(list.size())),
                    QStringLiteral("%1 %2: %3").arg(countedAs(), what, listText(list)), first.record, first.index);
    }

    Item fortify() const
    {
        const std::vector<HardeningSymbol>& list = symbols.fortified;
        if (list.empty()) {
            if (!symbolsGap.isEmpty())
                return unknown("fortify", symbolsGap);
            return item("fortify", "no",
                        QStringLiteral("no %1 __*_chk function, %2 fortifiable")
                            .arg(countedAs())
                            .arg(symbols.fortifiable.size()));
        }
        Item found = counted("fortify", list, QStringLiteral("__*_chk functions"));
        found.value = "yes";
        return found;
    }

    Item fortified() const { return counted("fortified", symbols.fortified, QStringLiteral("__*_chk functions")); }

    Item fortifiable() const
    {
        return counted("fortifiable", symbols.fortifiable, QStringLiteral("functions with a __*_chk form"));
    }

    Item safestack() const
    {
        return markedBySymbol("safestack", symbols.safestack,
                              QStringLiteral("no __safestack_init or __safestack_unsafe_stack_ptr symbol"));
    }

    // Clang's CFI leaves local symbols (".cfi", ".cfi_jt") and, across
    // libraries, __cfi_check: only ".symtab" shows a program built without
    // the latter.
    Item cfi() const
    {
        if (symbols.cfi.name.isEmpty() && symbolsGap.isEmpty() && !symbols.symtab.present)
            return unknown("cfi", QStringLiteral("no .symtab, where CFI's jump tables are named"));
        return markedBySymbol("cfi", symbols.cfi, QStringLiteral("no __cfi_check, *.cfi or *.cfi_jt symbol"));
    }

    Item symbolTables() const
    {
        const HardeningSymbolTable& symtab = symbols.symtab;
        const HardeningSymbolTable& dynsym = symbols.dynsym;
        const auto table = [](const HardeningSymbolTable& t) {
            return QStringLiteral("%1 (%2), %3 entries").arg(QLatin1String(t.name), t.place).arg(t.count);
        };
        const auto sectionOf = [](const HardeningSymbolTable& t) {
            return t.place.startsWith(QLatin1String("section ")) ? size_t(t.place.mid(8).toULongLong()) : 0;
        };
        if (symtab.present)
            return item("symbols", ".symtab", table(symtab), Item::SectionRecord, sectionOf(symtab));
        if (!sectionsGap.isEmpty())
            return unknown("symbols", sectionsGap);
        if (dynsym.present) {
            const size_t section = sectionOf(dynsym);
            return item("symbols", ".dynsym", QStringLiteral("no .symtab; ") + table(dynsym),
                        section ? Item::SectionRecord : Item::NoRecord, section);
        }
        if (sections.count() == 0 && !dynamicGap.isEmpty())
            return unknown("symbols", dynamicGap);
        return item("symbols", "none", QStringLiteral("no .symtab or .dynsym"));
    }

    // A directory of a run path, with $ORIGIN (or ${ORIGIN}) as the file's own.
    QString resolvedDirectory(QString directory) const
    {
        directory.replace(QLatin1String("${ORIGIN}"), fileDirectory);
        directory.replace(QLatin1String("$ORIGIN"), fileDirectory);
        return directory;
    }

    static bool writableByOthers(const QString& directory)
    {
        struct stat status;
        return ::stat(QFile::encodeName(directory).constData(), &status) == 0 && S_ISDIR(status.st_mode)
               && (status.st_mode & S_IWOTH);
    }

    Item rpathWritable() const
    {
        if (dynamic.rpath.empty() && dynamic.runpath.empty())
            return dynamicGap.isEmpty() ? item("rpath-writable", noValue, QStringLiteral("no DT_RPATH or DT_RUNPATH"))
                                        : unknown("rpath-writable", dynamicGap);
        const std::pair<const char*, const std::vector<DynamicString>*> lists[] = {{"DT_RPATH", &dynamic.rpath},
                                                                                    {"DT_RUNPATH", &dynamic.runpath}};
        bool originUnknown = false;
        for (const auto& [tag, list] : lists) {
            for (const DynamicString& entry : *list) {
                for (const QString& part : QString::fromUtf8(entry.text).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
                    if (part.contains(QLatin1String("ORIGIN")) && fileDirectory.isEmpty()) {
                        originUnknown = true;
                        continue;
                    }
                    const QString directory = QDir::cleanPath(resolvedDirectory(part));
                    if (writableByOthers(directory))
                        return atPlace("rpath-writable", QFile::encodeName(directory),
                                       QStringLiteral("%1 (from %2 in %3) is writable by others")
                                           .arg(directory, part, entryText(tag, entry.entry)),
                                       dynamic.place);
                }
            }
        }
        if (originUnknown)
            return unknown("rpath-writable", QStringLiteral("$ORIGIN: the file's directory is not known"));
        return atPlace("rpath-writable", noValue,
                       QStringLiteral("no directory of DT_RPATH or DT_RUNPATH is writable by others on this machine"),
                       dynamic.place);
    }

    Item feature(const char* name, uint32_t bit, const char* feature) const
    {
        const PropertyNote& property = notes.property;
        if (!property.present)
            return notesGap.isEmpty() ? item(name, "no", QStringLiteral("no GNU property note")) : unknown(name, notesGap);
        const QString note = QStringLiteral("the GNU property note in ") + placeText(property.place);
        if (!property.hasX86Features)
            return atPlace(name, "no", QStringLiteral("no x86 feature bits in ") + note, property.place);
        const bool set = property.x86Features & bit;
        return atPlace(name, set ? "yes" : "no",
                       QLatin1String(feature) + (set ? QStringLiteral(" among") : QStringLiteral(" not among"))
                           + QStringLiteral(" the x86 feature bits of ") + note,
                       property.place);
    }

    Item textrel() const
    {
        if (dynamic.textrel.present)
            return atPlace("textrel", "yes", entryText("DT_TEXTREL", dynamic.textrel.entry), dynamic.place);
        if (dynamic.flags.present && (dynamic.flags.value & DF_TEXTREL))
            return atPlace("textrel", "yes", flagText("DF_TEXTREL", "DT_FLAGS", dynamic.flags), dynamic.place);
        if (!dynamicGap.isEmpty())
            return unknown("textrel", dynamicGap);
        if (dynamic.place.table == TablePlace::None)
            return item("textrel", "no", QStringLiteral("no dynamic section"));
        return atPlace("textrel", "no",
                       QStringLiteral("no DT_TEXTREL, no DF_TEXTREL in DT_FLAGS of ") + placeText(dynamic.place),
                       dynamic.place);
    }

    Item strings(const char* name, const char* tag, const std::vector<DynamicString>& entries) const
    {
        // Entries of a cut dynamic section may lie in the part cut off.
        if (!dynamicGap.isEmpty())
            return unknown(name, dynamicGap);
        if (entries.empty())
            return item(name, noValue, QStringLiteral("no %1").arg(QLatin1String(tag)));
        QList<QByteArray> texts;
        for (const DynamicString& entry : entries) {
            if (!entry.inTable && stringTableCut())
                return unknown(name, QStringLiteral("the strings of DT_STRTAB, dynamic entry %1, lie past the end of "
                                                    "the file")
                                         .arg(dynamic.strtab.entry));
            texts.append(entry.inTable ? entry.text : QByteArray(outsideTable));
        }
        const QString evidence = entries.size() == 1
                                     ? entryText(tag, entries.front().entry)
                                     : QStringLiteral("%1 %2 entries of %3")
                                           .arg(entries.size())
                                           .arg(QLatin1String(tag), placeText(dynamic.place));
        return atPlace(name, texts.join(", "), evidence, dynamic.place);
    }

    // Whether the segment that DT_STRTAB's address lies in holds the table
    // in bytes that the end of the file cuts off.
    bool stringTableCut() const
    {
        if (!dynamic.strtab.present)
            return false;
        const std::optional<FileRange> table = loadedRangeOf(programs, sections.headers, dynamic.strtab.value);
        return table && !file.fits(table->offset, std::min(table->size, dynamic.strsz.present ? dynamic.strsz.value
                                                                                              : UINT64_MAX));
    }

    Item buildId() const
    {
        if (!notes.buildId.present)
            return notesGap.isEmpty() ? item("build-id", noValue, QStringLiteral("no GNU build-id note"))
                                      : unknown("build-id", notesGap);
        return atPlace("build-id", notes.buildId.id.isEmpty() ? QByteArray(noValue) : notes.buildId.id.toHex(),
                       QStringLiteral("the GNU build-id note in ") + placeText(notes.buildId.place),
                       notes.buildId.place);
    }

    Item interpreter() const
    {
        const int index = program(PT_INTERP);
        if (index < 0)
            return programsGap.isEmpty() ? item("interpreter", noValue, QStringLiteral("no PT_INTERP"))
                                         : unknown("interpreter", programsGap);
        const Elf64_Phdr& interp = programs[size_t(index)];
        const FileRange range = rangeInFile(file, interp.p_offset, std::min(interp.p_filesz, longestInterpreter));
        uint64_t length = 0;
        const char* path = file.string(range.offset, range.offset + range.size, &length);
        if (length == range.size)
            if (const QString cut = cutText(programText(index), interp.p_offset, interp.p_filesz); !cut.isEmpty())
                return item("interpreter", unknownValue, cut, Item::ProgramRecord, size_t(index));
        return item("interpreter", length == 0 ? QByteArray(noValue) : QByteArray(path, qsizetype(length)),
                    programText(index), Item::ProgramRecord, size_t(index));
    }

    Item abiTag() const
    {
        const AbiTagNote& tag = notes.abiTag;
        if (!tag.present)
            return notesGap.isEmpty() ? item("abi-tag", noValue, QStringLiteral("no GNU ABI tag note"))
                                      : unknown("abi-tag", notesGap);
        static const char* const systems[] = {"Linux", "Hurd", "Solaris", "FreeBSD", "NetBSD", "Syllable", "NaCl"};
        const QByteArray system =
            tag.os < std::size(systems) ? QByteArray(systems[tag.os]) : "OS " + QByteArray::number(tag.os);
        return atPlace("abi-tag",
                       system + ' ' + QByteArray::number(tag.major) + '.' + QByteArray::number(tag.minor) + '.'
                           + QByteArray::number(tag.patch),
                       QStringLiteral("the GNU ABI tag note in ") + placeText(tag.place), tag.place);
    }

    Item isaNeeded() const
    {
        const PropertyNote& property = notes.property;
        if (!property.hasIsaNeeded)
            return notesGap.isEmpty()
                       ? item("isa-needed", noValue, QStringLiteral("no x86 ISA needed in a GNU property note"))
                       : unknown("isa-needed", notesGap);
        return atPlace("isa-needed", x86IsaLevels(property.isaNeeded),
                       QStringLiteral("the GNU property note in ") + placeText(property.place), property.place);
    }

    const ByteReader& file;
    const Elf64_Ehdr& header;
    const std::vector<Elf64_Phdr>& programs;
    const SectionTable& sections;
    const DynamicSection dynamic;
    const ElfNotes notes;
    const QString programsGap;
    const QString sectionsGap;
    // The dynamic section's own cut, set while its gap is found.
    QString dynamicCut;
    const QString dynamicGap;
    const QString notesGap;
    const HardeningSymbols symbols;
    const QString symbolsGap;
    const QString fileDirectory;
};

} // namespace

QList<elfHardeningItem> hardeningSummary(const ElfFile& elf, ElfData* data, QStringList* notices)
{
    const Summary summary(elf, data);
    if (notices)
        *notices = summary.notices();
    return summary.items();
}

// The functions of the "__NAME_chk" entry points of glibc 2.36 (Debian 12),
// all 79 of them.
const QList<QByteArray>& fortifiableFunctions()
{
    static const QList<QByteArray> names = {
        "asprintf", "confstr", "dprintf", "explicit_bzero", "fdelt", "fgets", "fgets_unlocked", "fgetws",
        "fgetws_unlocked", "fprintf", "fread", "fread_unlocked", "fwprintf", "getcwd", "getdomainname",
        "getgroups", "gethostname", "getlogin_r", "gets", "getwd", "longjmp", "mbsnrtowcs", "mbsrtowcs",
        "mbstowcs", "memcpy", "memmove", "mempcpy", "memset", "obstack_printf", "obstack_vprintf", "poll",
        "ppoll", "pread", "pread64", "printf", "ptsname_r", "read", "readlink", "readlinkat", "realpath",
        "recv", "recvfrom", "snprintf", "sprintf", "stpcpy", "stpncpy", "strcat", "strcpy", "strncat",
        "strncpy", "swprintf", "syslog", "ttyname_r", "vasprintf", "vdprintf", "vfprintf", "vfwprintf",
        "vprintf", "vsnprintf", "vsprintf", "vswprintf", "vsyslog", "vwprintf", "wcpcpy", "wcpncpy",
        "wcrtomb", "wcscat", "wcscpy", "wcsncat", "wcsncpy", "wcsnrtombs", "wcsrtombs", "wcstombs", "wctomb",
        "wmemcpy", "wmemmove", "wmempcpy", "wmemset", "wprintf",
    };
    return names;
}
