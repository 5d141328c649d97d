// What the byte at an offset belongs to, and the bytes in the byte view's form.

#include "bytecommands.h"

#include "byteplaces.h"
#include "byterows.h"
#include "fileinfo.h"
#include "hexnumber.h"
#include "openedelf.h"

#include <QFile>

#include <algorithm>

namespace {

const int exitSuccess = 0;
const int exitRefused = 1;
const int exitUsage = 2;

// A number as a command takes it: decimal, or hexadecimal after 0x.
bool parseNumber(const QString& text, uint64_t* value)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const std::optional<uint64_t> parsed = HexNumber::parse(text);
        if (parsed)
            *value = *parsed;
        return parsed.has_value();
    }
    bool ok = false;
    *value = text.toULongLong(&ok, 10);
    return ok;
}

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

// A description on one line of a tab-separated column: control bytes escaped.
QByteArray escaped(const QString& text)
{
    QByteArray out;
    for (const char byte : text.toUtf8()) {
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

int refuse(const QString& path, const QString& reason)
{
    std::fprintf(stderr, "quarnel-inspect: %s: %s\n", qPrintable(path), qPrintable(reason));
    return exitRefused;
}

// Opens the file as the other commands do; the reason on standard error when it is refused.
bool openFile(const QString& path, OpenedElf* opened)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(path, file.errorString());
        return false;
    }
    file.close();
    switch (opened->open(file)) {
    case OpenedElf::Opened:
        return true;
    case OpenedElf::NotRecognized:
        refuse(path, QStringLiteral("not an ELF file"));
        return false;
    case OpenedElf::Elf32:
        refuse(path, QStringLiteral("a 32-bit ELF file, which is not read"));
        return false;
    default:
        refuse(path, QStringLiteral("the ELF file cannot be read"));
        return false;
    }
}

ByteReader bytesOf(const OpenedElf& opened)
{
    FileInfo* info = opened.getFileInfo();
    return ByteReader(info->getRawData(), info->getDataSize());
}

int printWhere(const OpenedElf& opened, uint64_t offset)
{
    const BytePlaces places(bytesOf(opened), opened.getElfData());
    if (offset >= places.file().size())
        return refuse(opened.getFileInfo()->getFilename(),
                      QStringLiteral("offset %1 lies past the end of the file (%2 bytes)")
                          .arg(HexNumber::format(offset))
                          .arg(places.file().size()));
    for (const ByteLevel& level : places.describe(offset).levels)
        printLine(level.kind + '\t' + escaped(level.text) + '\n');
    return exitSuccess;
}

int printBytes(const OpenedElf& opened, uint64_t offset, uint64_t count)
{
    const ByteReader file = bytesOf(opened);
    if (offset > file.size() || (offset == file.size() && count > 0))
        return refuse(opened.getFileInfo()->getFilename(),
                      QStringLiteral("offset %1 lies past the end of the file (%2 bytes)")
                          .arg(HexNumber::format(offset))
                          .arg(file.size()));
    const uint64_t end = offset + std::min(count, file.size() - offset);
    const int digits = offsetDigits(file.size());
    for (uint64_t row = offset - offset % bytesPerRow; row < end; row += bytesPerRow)
        printLine(byteRowText(file, row, offset, end, digits) + '\n');
    return exitSuccess;
}

} // namespace

int runByteCommand(const QStringList& arguments)
{
    const bool where = !arguments.isEmpty() && arguments[0] == QLatin1String("where");
    const bool bytes = !arguments.isEmpty() && arguments[0] == QLatin1String("bytes");
    if (!where && !bytes)
        return -1;
    uint64_t offset = 0;
    uint64_t count = 0;
    if (arguments.size() != (where ? 3 : 4) || !parseNumber(arguments[2], &offset)
        || (bytes && !parseNumber(arguments[3], &count))) {
        printByteCommandsUsage(stderr);
        return exitUsage;
    }
    OpenedElf opened;
    if (!openFile(arguments[1], &opened))
        return exitRefused;
    return where ? printWhere(opened, offset) : printBytes(opened, offset, count);
}

void printByteCommandsUsage(FILE* to)
{
    std::fprintf(to, "  %-18s %s\n", "where FILE OFFSET",
                 "what the byte at OFFSET belongs to, outermost first: KIND<TAB>DESCRIPTION per level");
    std::fprintf(to, "  %-18s %s\n", "bytes FILE OFFSET COUNT",
                 "COUNT bytes from OFFSET as the byte view shows them (numbers decimal or 0x hex)");
}
