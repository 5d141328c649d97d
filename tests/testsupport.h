#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

// What every test program may need: the compiled fixtures, the numbers held in
// value bytes, the output of the tools the tests compare with, and which stored
// entries come from the symbol tables.

#include "codereferences.h"
#include "disasasm.h"
#include "elfdata.h"
#include "elffile.h"
#include "elfsymbolmodel.h"
#include "parsingelf.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <sched.h>

// Path of a fixture compiled for the tests (pie, nopie, static, stripped,
// object.o, libshared.so, libhashboth.so, libhashsysv.so, libmanysymbols.so,
// libstripped.so, names.o with C++ names, datatable with a data object in its
// code, and the Go program go with its copies go-stripped and go-unnamed).
inline QString fixturePath(const QString& name)
{
    return QStringLiteral(QUARNEL_FIXTURE_DIR "/") + name;
}

inline QByteArray readFixture(const QString& name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The file as the reader views it, whole; null for bytes shorter than a file
// header. The bytes must outlive it.
inline std::unique_ptr<ElfFile> elfFileOf(const QByteArray& bytes)
{
    Elf64_Ehdr header;
    if (!readFileHeader(bytes.constData(), qulonglong(bytes.size()), &header))
        return nullptr;
    return std::make_unique<ElfFile>(fileReader(bytes.constData(), qulonglong(bytes.size()), header), header);
}

// The number that value bytes (most significant first) hold, computed by the
// test itself rather than by the functions it checks.
inline uint64_t valueOf(const QByteArray& valueBytes)
{
    uint64_t value = 0;
    for (char byte : valueBytes.right(8))
        value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

// What a tool (readelf, objdump, the pyelftools dump) prints. A tool that
// fails or does not finish gives an empty text, and its errors go to the
// test's log, so that the comparison fails with the reason beside it.
inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The keys of a store that stand for sized entries of the file's symbol tables,
// in address order: not the code the reader names itself (pieces between
// symbols, PLT entries, unwind-table functions, labels).
inline QList<elfSymbol*> tableSymbolKeys(ElfData* data, ElfSymbolModel* store)
{
    QSet<QByteArray> symbols;
    const auto key = [](const elfSymbol* s) { return s->name + '\0' + s->st_value + '\0' + s->st_size; };
    for (const QList<elfSymbol*>* table : {data->getSymbols(), data->getDynSymbols()}) {
        for (const elfSymbol* symbol : *table) {
            if (!symbol->st_size.isEmpty())
                symbols.insert(key(symbol));
        }
    }
    QList<elfSymbol*> keys;
    for (elfSymbol* symbol : store->getKeysByAddress()) {
        if (symbols.contains(key(symbol)))
            keys.append(symbol);
    }
    return keys;
}

// Bytes for the views of an instruction record that a test makes on its own,
// outside any store: kept for the life of the test program, as a store keeps
// its records' bytes for its own.
inline QByteArrayView keptBytes(const QByteArray& bytes)
{
    static std::deque<QByteArray> kept;
    kept.push_back(bytes);
    return QByteArrayView(kept.back().constData(), kept.back().size());
}

// An instruction record of a test's own, owned by the caller.
inline elfObjectDisas* looseInstruction(quint64 address, const QByteArray& bytes, const QByteArray& code)
{
    auto* record = new elfObjectDisas;
    record->address = address;
    record->opcodes = keptBytes(bytes);
    record->size = bytes.size();
    record->code = keptBytes(code);
    return record;
}

// Instructions of a test's own, filed in a store under a symbol of the store's
// own, to be shown under any symbol record.
class LooseCode
{
public:
    LooseCode() = default;
    ~LooseCode()
    {
        if (!store.getASMCode(key))
            delete key;
    }
    LooseCode(const LooseCode&) = delete;
    LooseCode& operator=(const LooseCode&) = delete;

    void add(quint64 address, const QByteArray& bytes, const QByteArray& code)
    {
        store.setSymbol(key, looseInstruction(address, bytes, code));
    }
    // A record of the caller's making (looseInstruction), which the store takes.
    void add(elfObjectDisas* record) { store.setSymbol(key, record); }
    const SymbolCode* code() { return store.getASMCode(key); }

private:
    ElfSymbolModel store;
    elfSymbol* key = new elfSymbol;
};

// Runs the process on its first CPU while it lives, so that the decoding runs on
// the calling thread alone.
class OneCpu
{
public:
    OneCpu()
    {
        saved = sched_getaffinity(0, sizeof before, &before) == 0;
        for (int cpu = 0; saved && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                break;
            }
        }
    }
    ~OneCpu()
    {
        if (saved)
            sched_setaffinity(0, sizeof before, &before);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    cpu_set_t before;
    bool saved = false;
};

// The references of the length bytes of code at bytes, whose first lies at
// address, decoded up to limit into a block and collected from it as a decode
// worker does; *decoded gets the bytes decoded.
inline ReferencePart referencesOfCode(const unsigned char* bytes, uint64_t address, uint64_t length, uint64_t limit,
                                      uint64_t* decoded = nullptr)
{
    CodeBlock block;
    block.startPart(address, bytes);
    BlockFiller filler(&block);
    const uint64_t done = disas_decode(&filler, bytes, address, length, limit);
    if (decoded)
        *decoded = done;
    ReferencePart part;
    for (size_t index = 0; index < block.partCount(); ++index)
        part.collect(block, index);
    return part;
}

#endif // TESTSUPPORT_H
