#ifndef READELFTABLES_H
#define READELFTABLES_H

// The tables of a file as readelf prints them with -W, parsed line by line, so
// that the tests compare the reader with readelf's own reading of the file.

#include "testsupport.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>

struct ReadelfSection
{
    int index = 0;
    QString name;
    QString type;
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entrySize = 0;
    QString flags;
    uint32_t link = 0;
};

struct ReadelfProgram
{
    QString type;
    uint64_t offset = 0;
    uint64_t address = 0;
    uint64_t fileSize = 0;
};

struct ReadelfSymbol
{
    uint64_t value = 0;
    uint64_t size = 0;
    QString type;
    QString name;
};

struct ReadelfSymbolTable
{
    QString section;
    QList<ReadelfSymbol> symbols;
};

inline uint64_t readelfHex(const QString& text)
{
    QString digits = text;
    if (digits.startsWith(QLatin1String("0x")))
        digits = digits.mid(2);
    return digits.toULongLong(nullptr, 16);
}

// A type readelf does not name is "<unknown>: 80000001", with a space.
inline QList<ReadelfSection> readelfSections(const QString& path)
{
    static const QRegularExpression line(QStringLiteral(
        R"(^\s*\[\s*(\d+)\]\s(.*?)\s*(<unknown>: [0-9a-f]+|\S+)\s+([0-9a-f]{16})\s([0-9a-f]+)\s([0-9a-f]+))"
        R"(\s([0-9a-f]+)\s+([A-Za-z]*)\s+(\d+)\s+(\d+)\s+(\d+)$)"));
    QList<ReadelfSection> sections;
    const QString text = runTool(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), path});
    for (const QString& row : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        ReadelfSection section;
        section.index = match.captured(1).toInt();
        section.name = match.captured(2);
        section.type = match.captured(3);
        section.address = readelfHex(match.captured(4));
        section.offset = readelfHex(match.captured(5));
        section.size = readelfHex(match.captured(6));
        section.entrySize = readelfHex(match.captured(7));
        section.flags = match.captured(8);
        section.link = match.captured(9).toUInt();
        sections.append(section);
    }
    return sections;
}

inline QList<ReadelfProgram> readelfPrograms(const QString& path)
{
    static const QRegularExpression line(QStringLiteral(
        R"(^\s+(<unknown>: [0-9a-f]+|[A-Z][A-Za-z0-9_+]*)\s+(0x[0-9a-f]+)\s(0x[0-9a-f]+)\s(0x[0-9a-f]+)\s(0x[0-9a-f]+)\s)"));
    QList<ReadelfProgram> programs;
    const QString text = runTool(QStringLiteral("readelf"), {QStringLiteral("-l"), QStringLiteral("-W"), path});
    for (const QString& row : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        programs.append(ReadelfProgram{match.captured(1), readelfHex(match.captured(2)),
                                       readelfHex(match.captured(3)), readelfHex(match.captured(5))});
    }
    return programs;
}

// Dynamic symbols' names lose the version readelf appends ("puts@GLIBC_2.2.5 (2)").
// Through the dynamic section (-D), readelf lists the loader's dynamic symbols
// as the table "image"; it lists them only for -s there, not for --dyn-syms,
// in a file without section headers.
enum class ReadelfView
{
    Sections,
    DynamicSection,
};

inline QList<ReadelfSymbolTable> readelfSymbolTables(const QString& path, ReadelfView view = ReadelfView::Sections)
{
    static const QRegularExpression title(
        QStringLiteral(R"(^Symbol table (?:'([^']*)'|for (image)) contains (\d+) entr)"));
    static const QRegularExpression line(QStringLiteral(
        R"(^\s*\d+:\s([0-9a-f]{16})\s+(0x[0-9a-f]+|\d+)\s(\S+)\s+\S+\s+\S+\s+\S+ ?(.*)$)"));
    QList<ReadelfSymbolTable> tables;
    QStringList options{QStringLiteral("-s"), QStringLiteral("-W"), path};
    if (view == ReadelfView::DynamicSection)
        options.prepend(QStringLiteral("-D"));
    const QString text = runTool(QStringLiteral("readelf"), options);
    for (const QString& row : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch heading = title.match(row);
        if (heading.hasMatch()) {
            const QString table = heading.captured(1).isEmpty() ? heading.captured(2) : heading.captured(1);
            tables.append(ReadelfSymbolTable{table, {}});
            continue;
        }
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch() || tables.isEmpty())
            continue;
        ReadelfSymbol symbol;
        symbol.value = readelfHex(match.captured(1));
        const QString size = match.captured(2);
        symbol.size = size.startsWith(QLatin1String("0x")) ? readelfHex(size) : size.toULongLong();
        symbol.type = match.captured(3);
        symbol.name = match.captured(4);
        if (tables.last().section == QLatin1String(".dynsym") || tables.last().section == QLatin1String("image"))
            symbol.name = symbol.name.section(QLatin1Char('@'), 0, 0);
        tables.last().symbols.append(symbol);
    }
    return tables;
}

#endif // READELFTABLES_H
