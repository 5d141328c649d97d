#ifndef OPENEDELF_H
#define OPENEDELF_H

#include "decodepool.h"
#include "sharedwork.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ElfData;
class FileInfo;
class ProjectElf;
class QFile;

// One ELF file opened for inspection: the file record with its bytes, the project
// record and the parsed model. Every caller that opens a file (the project
// handler, the tests, the benchmark, the sweep, the fuzzer) goes through it, so a
// file is read, checked, parsed and released in one order.
class OpenedElf
{
public:
    enum Result
    {
        Opened,
        NotRecognized, // not an ELF file, or not readable at all
        ReadFailed,    // an ELF file the reader cannot read
        Elf32,         // a 32-bit ELF file
        Cancelled,     // a progress callback stopped the read or the parse
        NotRegular,    // a directory, a FIFO, a device: only regular files are read
        OutOfMemory,   // memory ran out while the file was read or parsed
    };

    OpenedElf();
    ~OpenedElf();
    OpenedElf(const OpenedElf&) = delete;
    OpenedElf& operator=(const OpenedElf&) = delete;

    // read(), then parse() when the file is an ELF file.
    Result open(QFile& file);
    // The refusal of a path that names no regular file, told before anything
    // opens it ("NAME is a FIFO, not a regular file"); empty for a regular
    // file, and for a path that names nothing (its open tells why).
    static QString refusalBeforeOpening(const QString& path);
    // What the user is told of the last NotRegular or OutOfMemory result:
    // "Not enough memory to open NAME", with the file's name; empty after any
    // other result.
    QString refusal() const;
    // The file record of file (only its name is used), replacing the one held; the
    // file record of a refused file stays held until the next read or the end. A
    // file still open is closed first, with no views to release. progress is
    // called after each piece of the file is read; once it has returned false,
    // the result is Cancelled and nothing stays held. Running out of memory, on
    // any thread of the read or of the parse, ends in OutOfMemory with nothing
    // held.
    Result read(QFile& file, const std::function<bool(uint64_t done, uint64_t total)>& progress = {});
    // The same from bytes already in memory.
    Result read(const QString& fileName, const char* bytes, unsigned long size);
    // Parses the file record's bytes into a new project and model. On a refusal
    // both are released at once and the file record stays held; once cancelled
    // (progress, as elfFile() calls it, returned false) nothing stays held: what
    // the parse had made is freed on a thread of its own, which the next read
    // and the end wait for.
    Result parse(const DecodeProgress& progress = {});

    // Releases whatever the caller built over the file (releaseViews: windows,
    // which may read the model and the file's bytes until they are gone), then
    // the project record, the model and the file record. Does nothing more
    // when nothing is open.
    void close(const std::function<void()>& releaseViews = {});

    bool isOpen() const;
    // Null while no file is open.
    ProjectElf* getProjectElf() const;
    ElfData* getElfData() const;
    // The file record of the open file, or of the last refused one.
    FileInfo* getFileInfo() const;

private:
    Result _holdFile(std::unique_ptr<FileInfo> info);
    Result _read(QFile& file, const std::function<bool(uint64_t done, uint64_t total)>& progress);
    Result _parse(const DecodeProgress& progress);
    Result _refuseForMemory(const QString& name);
    void _discardProject();
    void _releaseAside();
    void _waitForRelease();

    std::unique_ptr<FileInfo> fileInfo;
    std::unique_ptr<ProjectElf> projectElf;
    std::unique_ptr<ElfData> elfData;
    std::optional<AsideWork> releasing;
    QString refusalText;
};

#endif // OPENEDELF_H
