// quarnel-inspect: what Quarnel's reader finds in an ELF file, on standard
// output, one line per fact, for scripts and comparisons.
//
//   quarnel-inspect COMMAND [OPTIONS] FILE [OPERAND]
//
// Exit status: 0 on success; 1 when the file cannot be read or is refused, or an
// operand names nothing in it, with the reason on standard error; 2 on a usage
// error; 3 when the file was read in part (what lies outside it said on
// standard error), its output still given. Over several files, the worst.

#include "bytecommands.h"
#include "disassemblylistmodel.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "hardeningcommand.h"
#include "inspectcommon.h"
#include "openedelf.h"
#include "referencelookup.h"
#include "rowformat.h"
#include "rowscommand.h"
#include "textout.h"
#include "strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <new>

namespace {

using Inspect::exitRefused;
using Inspect::exitSuccess;
using Inspect::exitUsage;

// A command prints what it read of the open file.
using Command = void (*)(ElfData* data);
// One that takes an operand after the file; returns the exit status.
using CommandWithOperand = int (*)(ElfData* data, const QString& operand);
// One that takes the options given; returns the exit status.
using CommandWithOptions = int (*)(ElfData* data, const QString& operand, const Inspect::Options& options);

QByteArray field(const QByteArray& text)
{
    return TextOut::field(text);
}

void printLine(const QByteArray& line)
{
    TextOut::write(line);
}

// The Disassembly's list, as the window fills it: each store in the order
// registered, its symbols by address.
void fillList(ElfData* data, DisassemblyListModel* list)
{
    for (const uint32_t section : data->getStoreSections()) {
        ElfSymbolModel* store = data->getSymbolsBySection(section);
        list->appendSection(data->getStoreName(section), section);
        const QList<elfSymbol*> symbols = store->getKeysByAddress();
        std::vector<const SymbolCode*> code;
        code.reserve(size_t(symbols.size()));
        for (elfSymbol* symbol : symbols)
            code.push_back(store->getASMCode(symbol));
        list->appendSymbols(symbols, code);
    }
    list->setAnnotations(data->getCodeAnnotations());
}

int rowsCommand(ElfData* data, const QString&, const Inspect::Options& options)
{
    DisassemblyListModel model;
    fillList(data, &model);
    return printRows(model, options);
}

int referencesCommand(ElfData* data, const QString& targetText, const Inspect::Options& options)
{
    DisassemblyListModel list;
    fillList(data, &list);
    const ReferenceLookup lookup(&list, data);
    ReferenceTarget target;
    if (!lookup.targetOfText(targetText, &target)) {
        std::fprintf(stderr, "quarnel-inspect: no address or symbol '%s'\n", qPrintable(targetText));
        return exitRefused;
    }
    for (const ReferenceRow& row : lookup.rowsTo(target)) {
        const QByteArray source = QByteArray::number(qulonglong(row.reference.source), 16);
        const QByteArray kind = referenceKindName(row.reference.kind).toUtf8();
        if (options.json)
            printLine(TextOut::jsonObject({{"source", TextOut::jsonString(source)},
                                           {"kind", TextOut::jsonString(kind)},
                                           {"entry", TextOut::jsonString(row.entry.toUtf8())},
                                           {"text", TextOut::jsonString(row.text.toUtf8())}})
                      + '\n');
        else
            printLine(source + '\t' + kind + '\t' + field(row.entry.toUtf8()) + '\t' + field(row.text.toUtf8()) + '\n');
    }
    return exitSuccess;
}

// The options a command accepts.
enum Option : unsigned
{
    JsonOption = 1,
    DirectoryOption = 2,
    SectionOption = 4,
    EntryOption = 8,
    RepeatEntryOption = 16,
};

struct CommandEntry
{
    const char* name;
    const char* summary;
    Command run;
    // Set instead of run for a command with an operand after FILE.
    CommandWithOperand runWithOperand = nullptr;
    const char* operand = nullptr;
    // Set instead of either for a command that takes options.
    CommandWithOptions runWithOptions = nullptr;
    unsigned options = 0;
    // Takes several files (and --dir) instead of one.
    bool manyFiles = false;
};

// A new command is a row here; hardening reads its files its own way.
const CommandEntry commands[] = {
    {"hardening", "how the file was hardened: NAME<TAB>VALUE<TAB>EVIDENCE per item, after the file's path with several",
     nullptr, nullptr, nullptr, nullptr, JsonOption | DirectoryOption, true},
    {"rows", "the Disassembly's rows: SECTION<TAB>ENTRY<TAB>ADDRESS<TAB>BYTES<TAB>TEXT<TAB>ANNOTATION", nullptr,
     nullptr, nullptr, rowsCommand, JsonOption | SectionOption | EntryOption | RepeatEntryOption},
    {"refs", "the references to TARGET (a hex address or a name): SOURCE<TAB>KIND<TAB>ENTRY<TAB>TEXT per reference",
     nullptr, nullptr, "TARGET", referencesCommand, JsonOption},
    {"strings", "the strings of the data and string tables: OFFSET<TAB>SECTION<TAB>ADDRESS<TAB>TEXT",
     [](ElfData* data) { printStrings(data, field); }},
};

struct OptionName
{
    Option option;
    const char* name;
    const char* value;
};

const OptionName optionNames[] = {
    {JsonOption, "--json", nullptr},          {DirectoryOption, "--dir", "DIR"},
    {SectionOption, "--section", "NAME"},     {EntryOption, "--entry", "NAME"},
    {RepeatEntryOption, "--repeat-entry", nullptr},
};

QByteArray usageOf(const CommandEntry& command)
{
    QByteArray call = command.name;
    for (const OptionName& option : optionNames)
        if (command.options & option.option)
            call += QByteArray(" [") + option.name + (option.value ? QByteArray(" ") + option.value : "") + ']';
    call += command.manyFiles ? " FILE..." : " FILE";
    if (command.operand)
        call += QByteArray(" ") + command.operand;
    return call;
}

void printUsage(FILE* to)
{
    std::fprintf(to, "Usage: quarnel-inspect COMMAND [OPTIONS] FILE [OPERAND]\n\nCommands:\n");
    for (const CommandEntry& command : commands)
        std::fprintf(to, "  %s\n      %s\n", usageOf(command).constData(), command.summary);
    printByteCommandsUsage(to);
    std::fprintf(to,
                 "\nOptions: --json writes JSON (one object per file for hardening, per row or reference otherwise);\n"
                 "--dir DIR reads every 64-bit ELF file under DIR; --section NAME and --entry NAME print that part of\n"
                 "the rows; --repeat-entry names the entry on each of its instruction rows.\n"
                 "\nExit status: 0 on success, 1 when FILE cannot be read or is refused or TARGET, --section or\n"
                 "--entry names nothing, 2 on a usage error, 3 when FILE was read in part (its output still\n"
                 "given); over several files, the worst.\n");
}

const CommandEntry* findCommand(const QString& name)
{
    for (const CommandEntry& command : commands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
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

int runCommand(const CommandEntry& command, const QString& path, const QString& operand, const Inspect::Options& options)
{
    const QString refused = Inspect::intakeRefusal(path);
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "quarnel-inspect: %s\n", qPrintable(refused));
        return exitRefused;
    }
    QFile file(path);
    OpenedElf opened;
    const OpenedElf::Result result = opened.open(file);
    if (result != OpenedElf::Opened) {
        if (!opened.refusal().isEmpty())
            std::fprintf(stderr, "quarnel-inspect: %s\n", qPrintable(opened.refusal()));
        else
            Inspect::refuse(path, refusal(result));
        return exitRefused;
    }
    ElfData* data = opened.getElfData();
    int status = exitSuccess;
    // The commands work on threads too; what runs out of memory there ends
    // here, as the open's own refusal does.
    try {
        if (command.runWithOptions)
            status = command.runWithOptions(data, operand, options);
        else if (command.runWithOperand)
            status = command.runWithOperand(data, operand);
        else
            command.run(data);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "quarnel-inspect: Not enough memory to open %s\n",
                     qPrintable(QFileInfo(path).fileName()));
        return exitRefused;
    }
    std::fflush(stdout);
    return Inspect::worseExit(status, Inspect::reportNotices(path, data->getNotices()));
}

// Splits the arguments after the command into its options and the rest;
// false, with the reason on standard error, for an option it does not take.
bool parseOptions(const CommandEntry& command, const QStringList& arguments, Inspect::Options* options,
                  QStringList* rest)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!argument.startsWith(QLatin1String("--")) || argument == QLatin1String("--")) {
            rest->append(argument);
            continue;
        }
        const OptionName* found = nullptr;
        for (const OptionName& option : optionNames)
            if ((command.options & option.option) && argument == QLatin1String(option.name))
                found = &option;
        if (!found || (found->value && i + 1 >= arguments.size())) {
            std::fprintf(stderr, "quarnel-inspect: %s: %s '%s'\n", command.name,
                         found ? "a value is needed after" : "unknown option", qPrintable(argument));
            return false;
        }
        const QString value = found->value ? arguments[++i] : QString();
        switch (found->option) {
        case JsonOption: options->json = true; break;
        case DirectoryOption: options->directory = value; break;
        case SectionOption: options->section = value; break;
        case EntryOption: options->entry = value; break;
        case RepeatEntryOption: options->repeatEntry = true; break;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(discardMessage);
    // Every command writes through this one buffer.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() == 1 && (arguments[0] == QLatin1String("--help") || arguments[0] == QLatin1String("-h"))) {
        printUsage(stdout);
        return exitSuccess;
    }
    if (const int status = runByteCommand(arguments); status >= 0)
        return status;
    const CommandEntry* command = arguments.isEmpty() ? nullptr : findCommand(arguments[0]);
    Inspect::Options options;
    QStringList rest;
    if (command && !parseOptions(*command, arguments.mid(1), &options, &rest)) {
        printUsage(stderr);
        return exitUsage;
    }
    const int wanted = command && command->operand ? 2 : 1;
    const bool many = command && command->manyFiles && (rest.size() >= 1 || !options.directory.isEmpty());
    if (!command || (!many && rest.size() != wanted)) {
        if (!arguments.isEmpty() && !command)
            std::fprintf(stderr, "quarnel-inspect: unknown command '%s'\n", qPrintable(arguments[0]));
        printUsage(stderr);
        return exitUsage;
    }
    if (command->manyFiles)
        return runHardening(rest, options);
    return runCommand(*command, rest[0], wanted == 2 ? rest[1] : QString(), options);
}
