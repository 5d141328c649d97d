// quarnel-inspect: what Quarnel's reader finds in an ELF file, on standard
// output, one line per fact, for scripts and comparisons.
//
//   quarnel-inspect COMMAND FILE [OPERAND]
//
// Exit status: 0 on success; 1 when the file cannot be read or is refused, or an
// operand names nothing in it, with the reason on standard error; 2 on a usage
// error.

#include "bytecommands.h"
#include "disassemblylistmodel.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "openedelf.h"
#include "referencelist.h"
#include "rowformat.h"
#include "strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

const int exitSuccess = 0;
const int exitRefused = 1;
const int exitUsage = 2;

// A command prints what it read of the open file.
using Command = void (*)(ElfData* data);
// One that takes an operand after the file; returns the exit status.
using CommandWithOperand = int (*)(ElfData* data, const QString& operand);

// A value or an evidence on one line of a tab-separated column: tabs, line
// ends, backslashes and other control bytes are written as escapes.
QByteArray field(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7f)
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += byte;
    }
    return out;
}

void printHardening(ElfData* data)
{
    for (const elfHardeningItem& item : data->getHardening()) {
        const QByteArray line =
            field(item.name) + '\t' + field(item.value) + '\t' + field(item.evidence.toUtf8()) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
}

// The Disassembly's list, as the window fills it: each store in the order
// registered, its symbols by address.
void fillList(ElfData* data, DisassemblyListModel* list)
{
    for (const QByteArray& name : data->getStoreNames()) {
        ElfSymbolModel* store = data->getSymbolsBySection(name);
        list->appendSection(name);
        const QList<elfSymbol*> symbols = store->getKeysByAddress();
        std::vector<const SymbolCode*> code;
        code.reserve(size_t(symbols.size()));
        for (elfSymbol* symbol : symbols)
            code.push_back(store->getASMCode(symbol));
        list->appendSymbols(symbols, code);
    }
    list->setAnnotations(data->getCodeAnnotations());
}

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

void writeLine(const QList<QByteArray>& fields)
{
    QByteArray line;
    for (const QByteArray& text : fields)
        line += field(text) + '\t';
    line.back() = '\n';
    printLine(line);
}

// The Disassembly's rows: each store's section row, then each of its entries'
// rows followed by their instructions.
void printRows(ElfData* data)
{
    DisassemblyListModel model;
    fillList(data, &model);
    QByteArray section;
    QByteArray entry;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.rowKind(row) == DisassemblyListModel::SectionRow) {
            section = model.sectionName(model.sectionOfRow(row));
            entry.clear();
            writeLine({section, entry, {}, {}, {}, {}});
        } else if (const elfSymbol* symbol = model.symbolAt(row)) {
            entry = symbol->name;
            writeLine({section, entry, {}, {}, {}, {}});
        } else if (const std::optional<DisassemblyListModel::Instruction> instruction = model.instructionAt(row)) {
            writeLine({section, entry, QByteArray::number(instruction->address, 16),
                       instructionBytesText(instruction->bytes).toLatin1(), instruction->text.toByteArray(),
                       model.annotation(row).toUtf8()});
        }
    }
}

int printReferences(ElfData* data, const QString& targetText)
{
    DisassemblyListModel list;
    fillList(data, &list);
    const ReferenceLookup lookup(&list, data);
    ReferenceTarget target;
    if (!lookup.targetOfText(targetText, &target)) {
        std::fprintf(stderr, "quarnel-inspect: no address or symbol '%s'\n", qPrintable(targetText));
        return exitRefused;
    }
    for (const ReferenceRow& row : lookup.rowsTo(target))
        printLine(QByteArray::number(qulonglong(row.reference.source), 16) + '\t'
                  + referenceKindName(row.reference.kind).toUtf8() + '\t' + field(row.entry.toUtf8()) + '\t'
                  + field(row.text.toUtf8()) + '\n');
    return exitSuccess;
}

struct CommandEntry
{
    const char* name;
    const char* summary;
    Command run;
    // Set instead of run for a command with an operand after FILE.
    CommandWithOperand runWithOperand = nullptr;
    const char* operand = nullptr;
};

// Each command takes one file; a new one is a row here.
const CommandEntry commands[] = {
    {"hardening", "how the file was hardened: NAME<TAB>VALUE<TAB>EVIDENCE per item", printHardening},
    {"rows", "the Disassembly's rows: SECTION<TAB>ENTRY<TAB>ADDRESS<TAB>BYTES<TAB>TEXT<TAB>ANNOTATION", printRows},
    {"refs", "the references to TARGET (a hex address or a name): SOURCE<TAB>KIND<TAB>ENTRY<TAB>TEXT per reference",
     nullptr, printReferences, "TARGET"},
    {"strings", "the strings of the data and string tables: OFFSET<TAB>SECTION<TAB>ADDRESS<TAB>TEXT",
     [](ElfData* data) { printStrings(data, field); }},
};

void printUsage(FILE* to)
{
    std::fprintf(to, "Usage: quarnel-inspect COMMAND FILE [OPERAND]\n\nCommands:\n");
    for (const CommandEntry& command : commands) {
        const QByteArray call = QByteArray(command.name) + (command.operand ? QByteArray(" FILE ") + command.operand : "");
        std::fprintf(to, "  %-18s %s\n", call.constData(), command.summary);
    }
    printByteCommandsUsage(to);
    std::fprintf(to, "\nExit status: 0 on success, 1 when FILE cannot be read or is refused or TARGET names nothing,\n"
                     "2 on a usage error.\n");
}

const CommandEntry* findCommand(const QString& name)
{
    for (const CommandEntry& command : commands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

void refuse(const QString& path, const QString& reason)
{
    std::fprintf(stderr, "quarnel-inspect: %s: %s\n", qPrintable(path), qPrintable(reason));
}

QString refusal(OpenedElf::Result result)
{
    switch (result) {
    case OpenedElf::NotRecognized: return QStringLiteral("not an ELF file");
    case OpenedElf::Elf32: return QStringLiteral("a 32-bit ELF file, which is not read");
    default: return QStringLiteral("the ELF file cannot be read");
    }
}

// The reader prints its diagnostics on Qt's debug output; they are not this
// tool's output.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

int runCommand(const CommandEntry& command, const QString& path, const QString& operand)
{
    QFile file(path);
    // Asked first so that the reason is the system's own ("Permission denied").
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(path, file.errorString());
        return exitRefused;
    }
    file.close();
    OpenedElf opened;
    const OpenedElf::Result result = opened.open(file);
    if (result != OpenedElf::Opened) {
        refuse(path, refusal(result));
        return exitRefused;
    }
    if (command.runWithOperand)
        return command.runWithOperand(opened.getElfData(), operand);
    command.run(opened.getElfData());
    return exitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(discardMessage);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() == 1 && (arguments[0] == QLatin1String("--help") || arguments[0] == QLatin1String("-h"))) {
        printUsage(stdout);
        return exitSuccess;
    }
    if (const int status = runByteCommand(arguments); status >= 0)
        return status;
    const CommandEntry* command = arguments.isEmpty() ? nullptr : findCommand(arguments[0]);
    const int wanted = command && command->operand ? 3 : 2;
    if (!command || arguments.size() != wanted) {
        if (!arguments.isEmpty() && !command)
            std::fprintf(stderr, "quarnel-inspect: unknown command '%s'\n", qPrintable(arguments[0]));
        printUsage(stderr);
        return exitUsage;
    }
    return runCommand(*command, arguments[1], wanted == 3 ? arguments[2] : QString());
}
