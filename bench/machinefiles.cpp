/*
 * Walks directory trees for two files: the biggest 64-bit ELF file and a Go program within the
 * size limits. A file is judged by its size first, which needs none of its contents, and is mapped
 * if it could still win one of the two places. The size and the choices so far carry over from
 * root to root, and of two equally big files the first one met stays.
 */
#include "machinefiles.h"

#include "bytereader.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <elf.h>

namespace {

// The ELF header and section table are near a file's two ends; mapping it
// reads only the pages that are looked at.
class MappedFile
{
public:
    explicit MappedFile(const QString& path) : file(path)
    {
        // If the file cannot be opened or mapped, bytes stays null and reader() covers 0 bytes, so
        // the file fails the ELF check and is passed over. The mapping lasts as long as the QFile,
        // so a reader must not be used after its MappedFile is gone.
        if (file.open(QIODevice::ReadOnly))
            bytes = file.map(0, file.size());
    }
    ByteReader reader() const
    {
        return ByteReader(reinterpret_cast<const char*>(bytes), bytes ? uint64_t(file.size()) : 0);
    }

private:
    QFile file;
    uchar* bytes = nullptr;
};

bool isElf64(const ByteReader& file)
{
    const unsigned char* ident = file.at(0, EI_NIDENT);
    return ident && ident[EI_MAG0] == ELFMAG0 && ident[EI_MAG1] == ELFMAG1 && ident[EI_MAG2] == ELFMAG2 &&
           ident[EI_MAG3] == ELFMAG3 && ident[EI_CLASS] == ELFCLASS64;
}

// A Go program has a section named .gopclntab or .note.go.buildid; a section
// table or name table that does not fit gives false.
bool isGoProgram(const ByteReader& file)
{
    // The numbers are field offsets of the 64-bit ELF header: the section table's offset, its
    // entry size, its entry count and the index of the name table.
    const uint64_t tableOffset = file.u64At(0x28);
    const uint16_t entrySize = file.u16At(0x3a);
    const uint16_t count = file.u16At(0x3c);
    const uint16_t namesIndex = file.u16At(0x3e);
    // An index at or above the count also covers a count of 0. Entries larger than Elf64_Shdr are
    // accepted, because the code steps by the file's own entry size.
    if (entrySize < sizeof(Elf64_Shdr) || namesIndex >= count || !file.fits(tableOffset, uint64_t(count) * entrySize))
        return false;
    const uint64_t namesEntry = tableOffset + uint64_t(namesIndex) * entrySize;
    const ByteReader names = file.slice(file.u64At(namesEntry + 0x18), file.u64At(namesEntry + 0x20));
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t name = file.u32At(tableOffset + uint64_t(i) * entrySize);
        for (const char* goName : {".gopclntab", ".note.go.buildid"}) {
            // The terminating zero is part of the comparison, so the whole name must match:
            // ".gopclntab" compares 11 bytes, and a longer name that begins the same way is
            // rejected.
            const uint64_t length = qstrlen(goName) + 1;
            const unsigned char* at = names.at(name, length);
            if (at && qstrncmp(reinterpret_cast<const char*>(at), goName, uint(length)) == 0)
                return true;
        }
    }
    return false;
}

// The first candidate is taken whatever its name; after that it gives way to a kubectl alone, and
// a kubectl once chosen stays.
bool preferredGoProgram(const QFileInfo& candidate, const QString& current)
{
    if (current.isEmpty())
        return true;
    const bool kubectl = candidate.fileName() == QLatin1String("kubectl");
    return kubectl && QFileInfo(current).fileName() != QLatin1String("kubectl");
}

} // namespace

MachineFiles findMachineFiles(const QStringList& roots)
{
    MachineFiles found;
    qint64 biggest = 0;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const qint64 size = info.size();
            const bool goSized = size >= smallestGoProgram && size <= largestGoProgram;
            // Skips the mapping of files that can win neither place. A file of Go size is still
            // looked at when it is smaller than the biggest ELF file so far.
            if (size <= biggest && !goSized)
                continue;
            const MappedFile file(info.filePath());
            const ByteReader bytes = file.reader();
            if (!isElf64(bytes))
                continue;
            if (size > biggest) {
                biggest = size;
                found.biggestElf = info.filePath();
            }
            // The section names are searched last, after the size and the preference, because that
            // is the costliest of the three tests.
            if (goSized && preferredGoProgram(info, found.goProgram) && isGoProgram(bytes))
                found.goProgram = info.filePath();
        }
    }
    return found;
}
