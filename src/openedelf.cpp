#include "openedelf.h"

#include "elfdata.h"
#include "fileinfo.h"
#include "parsingelf.h"
#include "projectelf.h"

#include <QFileInfo>

#include <malloc.h>

#include <new>

namespace {

// The threads that read and decode a file allocate in heaps of their own, and
// glibc gives back the free top of such a heap only above its trim threshold,
// which by default rises with the largest block freed, to as much as 64 MiB.
// The decoded code lives in block memory of its own, so what those heaps keep
// is scratch memory: a fixed threshold hands it back as the threads free it,
// instead of keeping a few MiB of it per thread with the file.
void keepThreadHeapsTrimmed()
{
    static const bool set = mallopt(M_TRIM_THRESHOLD, 128 << 10) != 0;
    (void)set;
}

// The reading and decoding threads leave memory free in heaps of their own,
// between records the model keeps, where only those threads could reuse it:
// the windows, built on another thread, would otherwise grow the process on
// top of it. Giving the free pages back costs a few milliseconds.
void returnFreedPages()
{
    malloc_trim(0);
}

QString notRegularRefusal(const QString& path, const QString& kind)
{
    return QStringLiteral("%1 is %2, not a regular file").arg(QFileInfo(path).fileName(), kind);
}

} // namespace

OpenedElf::OpenedElf() = default;

OpenedElf::~OpenedElf()
{
    close();
    _waitForRelease();
}

OpenedElf::Result OpenedElf::open(QFile& file)
{
    const Result result = read(file);
    return result == Opened ? parse() : result;
}

QString OpenedElf::refusalBeforeOpening(const QString& path)
{
    const QString kind = FileInfo::specialKindOf(path);
    return kind.isEmpty() ? QString() : notRegularRefusal(path, kind);
}

QString OpenedElf::refusal() const
{
    return refusalText;
}

OpenedElf::Result OpenedElf::read(QFile& file, const std::function<bool(uint64_t, uint64_t)>& progress)
{
    refusalText.clear();
    try {
        return _read(file, progress);
    } catch (const std::bad_alloc&) {
        return _refuseForMemory(QFileInfo(file.fileName()).fileName());
    }
}

OpenedElf::Result OpenedElf::_read(QFile& file, const std::function<bool(uint64_t, uint64_t)>& progress)
{
    _waitForRelease();
    const Result result = _holdFile(std::make_unique<FileInfo>(file, progress));
    if (fileInfo->outOfMemory())
        return _refuseForMemory(QFileInfo(file.fileName()).fileName());
    if (!fileInfo->specialKind().isEmpty()) {
        refusalText = notRegularRefusal(file.fileName(), fileInfo->specialKind());
        return NotRegular;
    }
    if (!fileInfo->readCancelled())
        return result;
    fileInfo.reset();
    return Cancelled;
}

// Whatever was made is let go, the file's bytes too: the memory is wanted back.
OpenedElf::Result OpenedElf::_refuseForMemory(const QString& name)
{
    _discardProject();
    fileInfo.reset();
    malloc_trim(0);
    refusalText = QStringLiteral("Not enough memory to open %1").arg(name);
    return OutOfMemory;
}

OpenedElf::Result OpenedElf::read(const QString& fileName, const char* bytes, unsigned long size)
{
    refusalText.clear();
    try {
        _waitForRelease();
        const Result result = _holdFile(std::make_unique<FileInfo>(fileName, bytes, size));
        return fileInfo->outOfMemory() ? _refuseForMemory(fileName) : result;
    } catch (const std::bad_alloc&) {
        return _refuseForMemory(fileName);
    }
}

// The earlier record goes first, so that two files' bytes are never held at once.
OpenedElf::Result OpenedElf::_holdFile(std::unique_ptr<FileInfo> info)
{
    close();
    fileInfo.reset();
    fileInfo = std::move(info);
    return fileInfo->getFileType() == FileInfo::TypeElf ? Opened : NotRecognized;
}

OpenedElf::Result OpenedElf::parse(const DecodeProgress& progress)
{
    refusalText.clear();
    const QString name = fileInfo ? fileInfo->getFilename() : QString();
    try {
        return _parse(progress);
    } catch (const std::bad_alloc&) {
        return _refuseForMemory(name);
    }
}

OpenedElf::Result OpenedElf::_parse(const DecodeProgress& progress)
{
    if (!fileInfo || fileInfo->getFileType() != FileInfo::TypeElf)
        return NotRecognized;
    keepThreadHeapsTrimmed();
    projectElf = std::make_unique<ProjectElf>();
    elfData = std::make_unique<ElfData>();
    projectElf->setFileInfo(fileInfo.get());
    projectElf->setProjectName(fileInfo->getFilename());
    elfData->setFileDirectory(fileInfo->getPath());
    switch (elfFile(fileInfo->getRawData(), fileInfo->getDataSize(), elfData.get(), progress)) {
    case elfRead:
        projectElf->setElfData(elfData.get());
        returnFreedPages();
        return Opened;
    case elfClass32:
        _discardProject();
        return Elf32;
    case elfCancelled:
        _releaseAside();
        return Cancelled;
    default:
        _discardProject();
        return ReadFailed;
    }
}

void OpenedElf::_discardProject()
{
    projectElf.reset();
    elfData.reset();
}

// A cancel answers once the decoding has stopped: freeing a partial store of
// millions of instructions and giving its pages back takes longer than that.
// The model goes before the file, whose bytes it views. Without a thread to
// take it, the release runs here.
void OpenedElf::_releaseAside()
{
    auto release = [file = std::move(fileInfo), model = std::move(elfData),
                    project = std::move(projectElf)]() mutable {
        project.reset();
        model.reset();
        file.reset();
        malloc_trim(0);
    };
    releasing.emplace(std::move(release));
}

void OpenedElf::_waitForRelease()
{
    releasing.reset();
}

// The views go first, while everything they read is still there: they may
// read the model and the file's bytes up to their last moment.
void OpenedElf::close(const std::function<void()>& releaseViews)
{
    if (!isOpen())
        return;
    if (releaseViews)
        releaseViews();
    _discardProject();
    fileInfo.reset();
    // A big file's records leave most of the heap free but still mapped; give it
    // back, so that closing a file returns its memory to the system.
    malloc_trim(0);
}

bool OpenedElf::isOpen() const
{
    return projectElf && projectElf->getElfData();
}

ProjectElf* OpenedElf::getProjectElf() const
{
    return isOpen() ? projectElf.get() : nullptr;
}

ElfData* OpenedElf::getElfData() const
{
    return isOpen() ? elfData.get() : nullptr;
}

FileInfo* OpenedElf::getFileInfo() const
{
    return fileInfo.get();
}
