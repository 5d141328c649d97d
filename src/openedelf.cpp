#include "openedelf.h"

#include "elfdata.h"
#include "fileinfo.h"
#include "parsingelf.h"
#include "projectelf.h"

#include <malloc.h>

#include <system_error>

namespace {

// The decode workers and the symbol readers allocate on threads of their own,
// whose heaps grow by mprotect calls: each takes the process's memory map lock
// for writing, so that with the default growth of 128 KiB the threads spent
// more time waiting on that lock than building node's symbol records. Growing
// by 4 MiB makes those calls rare; untouched pages cost no memory.
void growThreadHeapsInLargeSteps()
{
    static const bool set = mallopt(M_TOP_PAD, 4 << 20) != 0;
    (void)set;
}

// The decode workers leave their scratch memory free in heaps of their own,
// between the blocks the store keeps, where only those threads could reuse it:
// the windows, built on another thread, would otherwise grow the process on
// top of it (by 9 MB for a library of 3 M instructions on 15 CPUs). Giving the
// free pages back costs a few milliseconds.
void returnFreedPages()
{
    malloc_trim(0);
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

OpenedElf::Result OpenedElf::read(QFile& file, const std::function<bool(uint64_t, uint64_t)>& progress)
{
    _waitForRelease();
    const Result result = _holdFile(std::make_unique<FileInfo>(file, progress));
    if (!fileInfo->readCancelled())
        return result;
    fileInfo.reset();
    return Cancelled;
}

OpenedElf::Result OpenedElf::read(const QString& fileName, const char* bytes, unsigned long size)
{
    _waitForRelease();
    return _holdFile(std::make_unique<FileInfo>(fileName, bytes, size));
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
    if (!fileInfo || fileInfo->getFileType() != FileInfo::TypeElf)
        return NotRecognized;
    growThreadHeapsInLargeSteps();
    projectElf = std::make_unique<ProjectElf>();
    elfData = std::make_unique<ElfData>();
    projectElf->setFileInfo(fileInfo.get());
    projectElf->setProjectName(fileInfo->getFilename());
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
// The model goes before the file, whose bytes it views; the captures are
// declared so that, should the thread not start, they go in that order too.
void OpenedElf::_releaseAside()
{
    auto release = [file = std::move(fileInfo), model = std::move(elfData),
                    project = std::move(projectElf)]() mutable {
        project.reset();
        model.reset();
        file.reset();
        malloc_trim(0);
    };
    try {
        releasing = std::thread(std::move(release));
    } catch (const std::system_error&) {
        malloc_trim(0);
    }
}

void OpenedElf::_waitForRelease()
{
    if (releasing.joinable())
        releasing.join();
}

void OpenedElf::close(const std::function<void()>& releaseViews)
{
    if (!isOpen())
        return;
    _discardProject();
    if (releaseViews)
        releaseViews();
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
