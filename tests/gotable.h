#ifndef GOTABLE_H
#define GOTABLE_H

// Go function tables built byte by byte in each layout, and a small x86-64 file
// that carries one beside its code, for the layouts and faults that a compiled
// Go program does not show.

#include "elfbuilder.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// One function: its entry (an address before Go 1.18, an offset from the text
// start from then on) and its name.
struct GoRow
{
    uint64_t entry = 0;
    QByteArray name;
};

// A built table and where its parts lie, for rows that change one field.
struct GoTableImage
{
    QByteArray bytes;
    uint64_t functions = 0; // the function table
    uint64_t fieldSize = 8; // of one field of it
    uint64_t names = 0;     // the first name
    QList<uint64_t> records; // each function's record

    uint64_t row(int index) const { return functions + 2 * fieldSize * uint64_t(index); }
    // The name offset field of a function's record.
    uint64_t nameField(int index) const { return records[index] + fieldSize; }
    void set(uint64_t offset, int width, uint64_t value) { bytes.replace(int(offset), width, leBytes(value, width)); }
};

constexpr uint32_t goMagic12 = 0xfffffffb;
constexpr uint32_t goMagic116 = 0xfffffffa;
constexpr uint32_t goMagic118 = 0xfffffff0;
constexpr uint32_t goMagic120 = 0xfffffff1;

// The table of the layout that magic selects: the header (x86-64's quantum and
// pointer size), then for Go 1.16 on the names, then the function table with
// end as its end entry, then the records (entry and name offset), and for Go
// 1.2 the names last.
inline GoTableImage goTable(uint32_t magic, uint64_t textStart, const QList<GoRow>& rows, uint64_t end)
{
    const bool go12 = magic == goMagic12;
    const bool offsets = magic == goMagic118 || magic == goMagic120;
    GoTableImage table;
    table.fieldSize = offsets ? 4 : 8;
    const int words = go12 ? 1 : offsets ? 8 : 7;
    const uint64_t header = 8 + 8 * uint64_t(words);
    QByteArray names;
    QList<uint64_t> nameOffsets;
    for (const GoRow& row : rows) {
        nameOffsets.append(uint64_t(names.size()));
        names += row.name + '\0';
    }
    const int width = int(table.fieldSize);
    const uint64_t recordSize = 16;
    const uint64_t namesAt = go12 ? 0 : header;
    const uint64_t afterNames = (namesAt + uint64_t(names.size()) + 7) / 8 * 8;
    table.functions = go12 ? header : afterNames;
    const uint64_t records = table.functions + 2 * table.fieldSize * uint64_t(rows.size()) + table.fieldSize;
    const uint64_t recordBase = go12 ? 0 : table.functions;
    table.names = go12 ? records + recordSize * uint64_t(rows.size()) : header;

    QByteArray bytes = leBytes(magic, 4) + QByteArray::fromHex("00000108") + leBytes(uint64_t(rows.size()), 8);
    if (!go12) {
        bytes += leBytes(0, 8); // files
        if (offsets)
            bytes += leBytes(textStart, 8);
        // function names, compilation units, files, pc tables, function table
        bytes += leBytes(header, 8) + leBytes(afterNames, 8) + leBytes(afterNames, 8) + leBytes(afterNames, 8)
            + leBytes(table.functions, 8);
        bytes += names;
    }
    bytes += QByteArray(int(table.functions) - bytes.size(), '\0');
    for (int i = 0; i < rows.size(); ++i)
        bytes += leBytes(rows[i].entry, width) + leBytes(records + recordSize * uint64_t(i) - recordBase, width);
    bytes += leBytes(end, width);
    for (int i = 0; i < rows.size(); ++i) {
        table.records.append(uint64_t(bytes.size()));
        const uint64_t nameOffset = go12 ? table.names + nameOffsets[i] : nameOffsets[i];
        bytes += leBytes(rows[i].entry, width) + leBytes(nameOffset, 4);
        bytes += QByteArray(int(recordSize) - width - 4, '\0');
    }
    if (go12)
        bytes += names;
    table.bytes = bytes;
    return table;
}

// An x86-64 program without symbols: functionCount functions of 16 bytes in
// .text at textAddress, and the table in a read-only section named tableName
// at tableAddress, after tableLead bytes of other data.
inline QByteArray goProgram(const QByteArray& table, const QByteArray& tableName = ".gopclntab",
                            int functionCount = 4, uint64_t tableLead = 0, uint64_t tableFlags = SHF_ALLOC)
{
    constexpr uint64_t textAddress = 0x401000;
    constexpr uint64_t tableAddress = 0x402000;
    ElfBuilder file(false);
    file.header.e_type = ET_EXEC;
    file.header.e_machine = EM_X86_64;
    file.header.e_entry = textAddress;
    Elf64_Shdr text{};
    text.sh_type = SHT_PROGBITS;
    text.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    text.sh_addr = textAddress;
    text.sh_addralign = 16;
    // push %rbp; mov %rsp,%rbp; pop %rbp; ret; then int3 to 16 bytes.
    const QByteArray function = QByteArray::fromHex("554889e55dc3") + QByteArray(10, char(0xcc));
    file.addSection(".text", text, function.repeated(functionCount), 16);
    Elf64_Shdr data{};
    data.sh_type = SHT_PROGBITS;
    data.sh_flags = tableFlags;
    data.sh_addr = tableAddress;
    data.sh_addralign = 8;
    file.addSection(tableName, data, QByteArray(int(tableLead), '\x55') + table, 8);
    return file.build();
}

#endif // GOTABLE_H
