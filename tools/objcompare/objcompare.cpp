// objcompare: how much of objdump's disassembly the reader's instruction stores
// hold, file by file.
//
//   objcompare [--objdump PROGRAM] [--min-file PERCENT] [--min-total PERCENT]
//              [--max-differ COUNT] [--examples COUNT] FILE...
//
// See usage() for what is counted and what the thresholds do.

#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "openedelf.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <elf.h>
#include <map>
#include <vector>

namespace {

const char usageText[] =
    "Usage: objcompare [OPTIONS] FILE...\n"
    "\n"
    "Opens each ELF file with Quarnel's reader (every instruction store it fills)\n"
    "and compares the instructions with those of 'objdump -d -w -z FILE'.\n"
    "\n"
    "For each file it prints the number of objdump's instructions that are not\n"
    "padding, how many of them the stores hold at the same address in the same\n"
    "section, how many of those differ in bytes or in text, and the coverage (held\n"
    "out of objdump's); a total line follows.\n"
    "\n"
    "Padding, left out of every count: the nop forms (nop, nopw, nopl, with data16\n"
    "or cs prefixes; xchg %ax,%ax), int3, (bad), and zero bytes (add %al,(%rax),\n"
    "or .byte 0x0 for a last one).\n"
    "\n"
    "A line of data (objdump's bytes of a data object, without text) is held when\n"
    "the stores have data rows with the same bytes from its address.\n"
    "\n"
    "Texts are compared once addresses are printed alike: objdump's \"1040 <puts@plt>\"\n"
    "and a bare branch target \"1040\" become \"0x1040\", leading zeros are dropped\n"
    "(\"0x00001040\" is \"0x1040\").\n"
    "\n"
    "Options:\n"
    "  --objdump PROGRAM    objdump to run (default: objdump from PATH)\n"
    "  --min-file PERCENT   fail when a file's coverage is below PERCENT\n"
    "  --min-total PERCENT  fail when the total coverage is below PERCENT\n"
    "  --max-differ COUNT   fail when more than COUNT instructions differ in all\n"
    "  --examples COUNT     print up to COUNT missing and differing instructions per file\n"
    "  --help               this text\n"
    "\n"
    "Exit status: 0 when every threshold holds, 1 when one fails, 2 when a file\n"
    "cannot be read or objdump cannot be run.\n";

struct Options
{
    QString objdump = QStringLiteral("objdump");
    // A negative threshold is off, since main() tests for >= 0 first. Zero is therefore a real
    // limit: a maxDiffer of 0 fails on the first differing instruction.
    double minFile = -1;
    double minTotal = -1;
    long long maxDiffer = -1;
    int examples = 0;
    QStringList files;
};

// Comparison::line() keeps differ <= present <= objdump: an instruction is counted in objdump
// before it is looked up, and in differ only once it is in present.
struct Counts
{
    unsigned long long objdump = 0;
    unsigned long long present = 0;
    unsigned long long differ = 0;

    // With nothing to compare, coverage is 100, which avoids a division by zero and lets a file
    // without code pass any threshold up to 100. Otherwise 3 held out of 4 give 75.
    double coverage() const { return objdump == 0 ? 100.0 : 100.0 * double(present) / double(objdump); }

    Counts& operator+=(const Counts& other)
    {
        objdump += other.objdump;
        present += other.present;
        differ += other.differ;
        return *this;
    }
};

// Addresses printed alike: no leading zeros after "0x".
QString withoutLeadingZeros(QString text)
{
    // The lookahead leaves one digit in place, so "0x0000" becomes "0x0" and not a bare "0x".
    static const QRegularExpression leadingZeros(QStringLiteral("0x0+(?=[0-9a-f])"));
    return text.replace(leadingZeros, QStringLiteral("0x")).trimmed();
}

// objdump prints an address as bare hex, with the symbol it falls in when there
// is one; the library, through the reader's driver, as 0x and eight digits.
QString normalisedObjdumpText(QString text)
{
    // Turns "call 1040 <puts@plt>" into "call 0x1040". The three patterns don't overlap: the other
    // two want the bare number at the end of the text, and what this one has rewritten no longer
    // matches them.
    static const QRegularExpression named(QStringLiteral("\\b([0-9a-f]+) <[^>]*>"));
    // Only a bare number that ends the text is a target here, so indirect forms such as "jmp
    // *%rax" stay as they are. The leading .* lets prefixes stand before the mnemonic, as in "bnd
    // jmp 1040".
    static const QRegularExpression branchTarget(
        QStringLiteral("^(.*\\b(?:j[a-z]+|call[a-z]*|loop[a-z]*|xbegin)\\s+)([0-9a-f]+)$"));
    static const QRegularExpression comment(QStringLiteral("# ([0-9a-f]+)$"));
    text.replace(named, QStringLiteral("0x\\1"));
    // With two groups in the pattern, Qt reads "\\10" as group 1 followed by a literal 0. Ten or
    // more groups would make it a reference to group 10.
    text.replace(branchTarget, QStringLiteral("\\10x\\2"));
    text.replace(comment, QStringLiteral("# 0x\\1"));
    return withoutLeadingZeros(text);
}

// Expects objdump's own text, before normalisation. An empty text, or one made of prefixes alone,
// is not padding and gets counted.
bool isPadding(const QString& text, const QByteArray& bytes)
{
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "data16 cs nopw 0x0(%rax,%rax,1)" loses two words here, which brings nopw to the front for
    // the tests below.
    while (!words.isEmpty() && (words.first() == QLatin1String("data16") || words.first() == QLatin1String("cs")))
        words.removeFirst();
    if (words.isEmpty())
        return false;
    const QString& mnemonic = words.first();
    // Splitting and joining again evens out the run of spaces objdump puts after a mnemonic.
    const QString operands = words.mid(1).join(QLatin1Char(' '));
    if (mnemonic.startsWith(QLatin1String("nop")) || mnemonic == QLatin1String("int3") || mnemonic == QLatin1String("(bad)"))
        return true;
    if (mnemonic == QLatin1String("xchg") && operands == QLatin1String("%ax,%ax"))
        return true;
    // The bytes must be zero as well as the text matching, so the same text from an encoding with
    // a non-zero byte is still counted.
    const bool zeros = bytes.count('\0') == bytes.size();
    return zeros
        && ((mnemonic == QLatin1String("add") && operands == QLatin1String("%al,(%rax)"))
            || (mnemonic == QLatin1String(".byte") && operands == QLatin1String("0x0")));
}

bool sameText(const QByteArray& stored, const QString& objdumpText)
{
    return withoutLeadingZeros(QString::fromUtf8(stored)) == objdumpText;
}

// The stores' instructions by section index and address; at one address
// (aliases share their code) the first record stands for all.
using Stored = QHash<uint32_t, std::map<quint64, elfObjectDisas>>;

Stored storedInstructions(ElfData* data)
{
    Stored stored;
    const QHash<uint32_t, ElfSymbolModel*> stores = data->getAllSections();
    for (auto it = stores.cbegin(); it != stores.cend(); ++it) {
        std::map<quint64, elfObjectDisas>& byAddress = stored[it.key()];
        for (elfSymbol* symbol : it.value()->getKeys())
            if (const SymbolCode* code = it.value()->getASMCode(symbol))
                for (const elfObjectDisas instruction : *code)
                    byAddress.emplace(instruction.address, instruction);
    }
    return stored;
}

// The store that holds the code of the k-th section objdump lists under a name:
// that of the k-th executable section of that name, by its index; 0 for none.
class StoreNames
{
public:
    explicit StoreNames(const ElfData* data)
    {
        const ElfFile* elf = data->file();
        for (size_t i = 0; elf && i < elf->sectionCount(); ++i) {
            if (elf->holdsCode(i))
                indexes[elf->sectionName(i)].push_back(int(i));
        }
    }

    uint32_t next(const QByteArray& name)
    {
        const int k = seen[name]++;
        const std::vector<int>& found = indexes.value(name);
        return size_t(k) < found.size() ? uint32_t(found[size_t(k)]) : 0;
    }

private:
    QHash<QByteArray, std::vector<int>> indexes;
    QHash<QByteArray, int> seen;
};

// One instruction line of "objdump -d -w": "  ADDRESS:\tBYTES\tTEXT".
bool parseInstruction(const QByteArray& line, quint64* address, QByteArray* bytes, QString* text)
{
    const int colon = int(line.indexOf(":\t"));
    if (colon <= 0)
        return false;
    bool ok = false;
    *address = line.left(colon).trimmed().toULongLong(&ok, 16);
    if (!ok)
        return false;
    const int textTab = int(line.indexOf('\t', colon + 2));
    // A line of data has no text: its bytes, then, after a wider gap, their characters.
    const int gap = int(line.indexOf("  ", colon + 2));
    const QByteArray hex = (textTab >= 0 ? line.mid(colon + 2, textTab - colon - 2)
                            : gap >= 0  ? line.mid(colon + 2, gap - colon - 2)
                                        : line.mid(colon + 2))
                               .trimmed();
    *bytes = QByteArray::fromHex(hex);
    *text = textTab < 0 ? QString() : QString::fromUtf8(line.mid(textTab + 1)).trimmed();
    return !bytes->isEmpty();
}

class Comparison
{
public:
    Comparison(ElfData* data, int exampleCount) : stored(storedInstructions(data)), storeNames(data), examples(exampleCount) {}

    void line(const QByteArray& raw)
    {
        static const QByteArray sectionPrefix("Disassembly of section ");
        if (raw.startsWith(sectionPrefix)) {
            const QByteArray name = raw.mid(sectionPrefix.size()).trimmed();
            currentName = name.endsWith(':') ? name.chopped(1) : name;
            const uint32_t store = storeNames.next(currentName);
            current = stored.contains(store) ? &stored[store] : nullptr;
            return;
        }
        quint64 address = 0;
        QByteArray bytes;
        QString text;
        if (!parseInstruction(raw, &address, &bytes, &text) || isPadding(text, bytes))
            return;
        ++counts.objdump;
        const elfObjectDisas* ours = nullptr;
        if (current) {
            auto it = current->find(address);
            if (it != current->end())
                ours = &it->second;
        }
        if (!ours) {
            example("missing", address, bytes, text, nullptr);
            return;
        }
        ++counts.present;
        if (text.isEmpty()) {
            compareData(address, bytes, ours);
            return;
        }
        const QString normalised = normalisedObjdumpText(text);
        if (ours->opcodes != bytes || !sameText(ours->code.toByteArray(), normalised)) {
            ++counts.differ;
            example("differs", address, bytes, normalised, ours);
        }
    }

    const Counts& result() const { return counts; }

private:
    // objdump shows a data object in code as lines of bytes without text; the
    // stores hold the same bytes as data rows from the same address, maybe
    // fewer to a row.
    void compareData(quint64 address, const QByteArray& bytes, const elfObjectDisas* ours)
    {
        QByteArray held;
        for (auto it = current->find(address); it != current->end() && held.size() < bytes.size(); ++it) {
            if (it->second.kind != InstructionKind::Data || it->first != address + quint64(held.size()))
                break;
            held += it->second.opcodes.toByteArray();
        }
        if (held.left(bytes.size()) != bytes) {
            ++counts.differ;
            example("differs", address, bytes, QStringLiteral("(data)"), ours);
        }
    }

    void example(const char* what, quint64 address, const QByteArray& bytes, const QString& text,
                 const elfObjectDisas* ours)
    {
        if (shown >= examples)
            return;
        ++shown;
        std::printf("  %s %s %llx: %s %s", what, currentName.constData(), address, bytes.toHex(' ').constData(),
                    text.toUtf8().constData());
        if (ours)
            std::printf("  (stored: %s %s)", ours->opcodes.toByteArray().toHex(' ').constData(),
                        ours->code.toByteArray().constData());
        std::printf("\n");
    }

    Stored stored;
    StoreNames storeNames;
    // The section objdump lists, as it names it.
    QByteArray currentName;
    // Points into stored, which gets no new entries after construction. Null before the first
    // heading and in a section that has no store.
    std::map<quint64, elfObjectDisas>* current = nullptr;
    Counts counts;
    int examples;
    int shown = 0;
};

// Reads objdump's output line by line as it comes, so that a large file's
// listing is never held whole.
bool compareWithObjdump(const Options& options, const QString& path, Comparison* comparison)
{
    QProcess objdump;
    // objdump's own error messages go straight to this program's stderr and never mix with the
    // listing.
    objdump.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -w keeps an instruction with many bytes on one line, as parseInstruction() expects, and -z
    // stops objdump from skipping runs of zeros. The path is passed as an argument of its own,
    // without a shell, so spaces in it do no harm.
    objdump.start(options.objdump, {QStringLiteral("-d"), QStringLiteral("-w"), QStringLiteral("-z"), path});
    if (!objdump.waitForStarted())
        return false;
    while (true) {
        while (objdump.canReadLine())
            comparison->line(objdump.readLine());
        // Tested after the lines are drained: the wait below can take in the last output and
        // notice the exit in one go, and testing first would lose those lines.
        if (objdump.state() == QProcess::NotRunning)
            break;
        // The second is only an upper bound on one wait. A timeout is not an error; the loop just
        // looks again.
        objdump.waitForReadyRead(1000);
    }
    // What is left is a last line without a newline, which canReadLine() does not report.
    if (objdump.bytesAvailable() > 0)
        comparison->line(objdump.readAll());
    // Lines may have been counted by the time objdump fails, so the caller must drop the counts
    // when this is false.
    return objdump.exitStatus() == QProcess::NormalExit && objdump.exitCode() == 0;
}

void printRow(const Counts& counts, const QString& name)
{
    // The widths follow the heading in main(): 8 places and the percent sign fill its 9-wide
    // coverage column.
    std::printf("%10llu %10llu %8llu %8.2f%%  %s\n", counts.objdump, counts.present, counts.differ, counts.coverage(),
                name.toLocal8Bit().constData());
    std::fflush(stdout);
}

bool parseOptions(const QStringList& arguments, Options* options)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // An option given last, without its value, matches none of the branches that need one and
        // is refused as unknown.
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (a == QLatin1String("--help")) {
            std::fputs(usageText, stdout);
            std::exit(0);
        } else if (a == QLatin1String("--objdump") && hasValue) {
            options->objdump = arguments[++i];
        } else if (a == QLatin1String("--min-file") && hasValue) {
            options->minFile = arguments[++i].toDouble(&ok);
        } else if (a == QLatin1String("--min-total") && hasValue) {
            options->minTotal = arguments[++i].toDouble(&ok);
        } else if (a == QLatin1String("--max-differ") && hasValue) {
            options->maxDiffer = arguments[++i].toLongLong(&ok);
        } else if (a == QLatin1String("--examples") && hasValue) {
            options->examples = arguments[++i].toInt(&ok);
        } else if (a.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            options->files << a;
        }
        // Catches a value that is not a number, such as "--min-file abc".
        if (!ok)
            return false;
    }
    return !options->files.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The reader's diagnostics are not results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Options options;
    if (!parseOptions(application.arguments(), &options)) {
        std::fputs(usageText, stderr);
        return 2;
    }

    std::printf("%10s %10s %8s %9s  %s\n", "objdump", "present", "differ", "coverage", "file");
    Counts total;
    bool unreadable = false;
    bool fileBelow = false;
    for (const QString& path : options.files) {
        QFile file(path);
        OpenedElf opened;
        if (opened.open(file) != OpenedElf::Opened) {
            std::printf("%10s %10s %8s %9s  %s\n", "-", "-", "-", "refused", path.toLocal8Bit().constData());
            unreadable = true;
            continue;
        }
        Comparison comparison(opened.getElfData(), options.examples);
        if (!compareWithObjdump(options, path, &comparison)) {
            std::printf("%10s %10s %8s %9s  %s\n", "-", "-", "-", "no objdump", path.toLocal8Bit().constData());
            unreadable = true;
            continue;
        }
        printRow(comparison.result(), path);
        fileBelow = fileBelow || (options.minFile >= 0 && comparison.result().coverage() < options.minFile);
        total += comparison.result();
    }
    printRow(total, QStringLiteral("total"));

    if (unreadable)
        return 2;
    const bool totalBelow = options.minTotal >= 0 && total.coverage() < options.minTotal;
    const bool tooManyDiffer = options.maxDiffer >= 0 && total.differ > static_cast<unsigned long long>(options.maxDiffer);
    if (fileBelow)
        std::printf("a file's coverage is below %.2f%%\n", options.minFile);
    if (totalBelow)
        std::printf("the total coverage is below %.2f%%\n", options.minTotal);
    if (tooManyDiffer)
        std::printf("more than %lld instructions differ\n", options.maxDiffer);
    return fileBelow || totalBelow || tooManyDiffer ? 1 : 0;
}
