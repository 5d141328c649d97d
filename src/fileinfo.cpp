#include "fileinfo.h"

#include "bytereader.h"
#include "workerbudget.h"

#include <QFileInfo>
#include <QtDebug>

#include <elf.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What reading a whole file gave: the bytes read, or an error or a stop.
struct ReadOutcome
{
    size_t got = 0;
    bool failed = false;
    bool stopped = false;
};

// Reads length bytes at offset, in as many calls as it takes: fewer when the
// file ends first, or an error other than an interruption occurs (*failed).
size_t readAt(int fd, char* into, size_t length, size_t offset, bool* failed)
{
    size_t read = 0;
    while (read < length) {
        const ssize_t n = ::pread(fd, into + read, length - read, off_t(offset + read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *failed = true;
        if (n <= 0)
            break;
        read += size_t(n);
    }
    return read;
}

// Reads a piece at a time until wanted bytes are in, the file ends, an error
// occurs, or progress stops it.
ReadOutcome readInPieces(int fd, char* buffer, size_t wanted, const FileInfo::ReadProgress& progress)
{
    ReadOutcome outcome;
    while (outcome.got < wanted) {
        const size_t asked = std::min(wanted - outcome.got, FileInfo::pieceBytes);
        const size_t read = readAt(fd, buffer + outcome.got, asked, outcome.got, &outcome.failed);
        outcome.got += read;
        if (read < asked)
            break;
        if (progress && !progress(outcome.got, wanted)) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

// Copying from the page cache into fresh pages costs about a millisecond per
// megabyte on one thread, most of it in the kernel's page faults; a few threads
// side by side divide it, more gain little.
constexpr size_t readingThreads = 4;

// Reads the pieces of a file on a few threads at once, each piece with pread at
// its own offset, while the calling thread reports the progress and may stop
// the others. The bytes read are those up to the first piece that came short:
// the file ended there.
class ParallelRead
{
public:
    ParallelRead(int descriptor, char* buffer, size_t wanted)
        : fd(descriptor), bytes(buffer), total(wanted),
          pieces((wanted + FileInfo::pieceBytes - 1) / FileInfo::pieceBytes), got(pieces, 0), finished(pieces, false)
    {
    }

    ReadOutcome run(size_t threadCount, const FileInfo::ReadProgress& progress)
    {
        WorkerGroup readers(threadCount, [this] { _work(); });
        if (readers.size() == 0)
            _work();
        const bool stopped = !_report(progress);
        readers.join();
        return _outcome(stopped);
    }

private:
    void _work()
    {
        for (size_t piece = next++; piece < pieces && !stop; piece = next++) {
            const size_t start = piece * FileInfo::pieceBytes;
            bool pieceFailed = false;
            const size_t read = readAt(fd, bytes + start, std::min(FileInfo::pieceBytes, total - start), start,
                                       &pieceFailed);
            if (pieceFailed) {
                failed = true;
                stop = true;
            }
            std::lock_guard<std::mutex> lock(mutex);
            got[piece] = read;
            finished[piece] = true;
            pieceFinished.notify_one();
        }
    }

    // Once per piece, in file order, with the bytes of the file's start read so
    // far, until all are in or progress says stop.
    bool _report(const FileInfo::ReadProgress& progress)
    {
        std::unique_lock<std::mutex> lock(mutex);
        size_t soFar = 0;
        for (size_t reported = 0; reported < pieces; ++reported) {
            pieceFinished.wait(lock, [&] { return finished[reported] || failed; });
            if (failed)
                return true;
            soFar += got[reported];
            lock.unlock();
            const bool goOn = !progress || progress(soFar, total);
            lock.lock();
            if (!goOn) {
                stop = true;
                return false;
            }
        }
        return true;
    }

    ReadOutcome _outcome(bool stopped) const
    {
        ReadOutcome outcome;
        outcome.failed = failed;
        outcome.stopped = stopped;
        for (size_t piece = 0; piece < pieces; ++piece) {
            outcome.got += got[piece];
            if (got[piece] < std::min(FileInfo::pieceBytes, total - piece * FileInfo::pieceBytes))
                break;
        }
        return outcome;
    }

    const int fd;
    char* const bytes;
    const size_t total;
    const size_t pieces;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable pieceFinished;
    std::vector<size_t> got; // of each piece, once finished
    std::vector<bool> finished;
};

// The bytes of an ELF64 file header: the identification tells, before the
// rest is read, whether there is more to read.
constexpr size_t headerBytes = 64;

bool isElf64(const char* bytes, size_t size)
{
    return size > EI_CLASS && std::memcmp(bytes, ELFMAG, SELFMAG) == 0 && bytes[EI_CLASS] == ELFCLASS64;
}

// A file of another kind than a regular one, in words.
QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

ReadOutcome readWhole(int fd, char* buffer, size_t wanted, const FileInfo::ReadProgress& progress)
{
    const size_t pieces = (wanted + FileInfo::pieceBytes - 1) / FileInfo::pieceBytes;
    const size_t threads = std::min({readingThreads, size_t(WorkerBudget::threads()), pieces});
    if (threads <= 1)
        return readInPieces(fd, buffer, wanted, progress);
    return ParallelRead(fd, buffer, wanted).run(threads, progress);
}

} // namespace

FileInfo::FileInfo(QFile& file, const ReadProgress& progress)
{
    const QFileInfo info(file.fileName());
    if (!info.exists())
        return;
    size = info.size();
    path = info.absolutePath();
    fileName = info.fileName();
    // encodeName gives the file system's own form of the name, so that names
    // outside ASCII open too.
    _readFile(QFile::encodeName(path + QLatin1Char('/') + fileName), progress);
    _getSignature();
}

FileInfo::FileInfo(const QString& name, const char* bytes, unsigned long byteCount)
    : size(qint64(byteCount)), fileName(name)
{
    rawData = static_cast<char*>(malloc(byteCount > 0 ? byteCount : 1));
    memoryShort = !rawData;
    if (!rawData)
        return;
    if (byteCount > 0)
        memcpy(rawData, bytes, byteCount);
    dataSize = byteCount;
    _getSignature();
}

FileInfo::~FileInfo()
{
    free(rawData);
}

// Any failure, and a stop, leaves the record without a buffer, hence of an
// unknown type. A file that is not a regular one is not opened: opening a FIFO
// would wait for a writer, and a device's bytes are no file's; the kind is
// asked again of what was opened, in case the path changed in between. The
// descriptor does not wait either way (O_NONBLOCK): regular files ignore it.
void FileInfo::_readFile(const QByteArray& fullPath, const ReadProgress& progress)
{
    kind = specialKindOf(QFile::decodeName(fullPath));
    const int fd = kind.isEmpty() ? ::open(fullPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1;
    bool read = false;
    if (fd >= 0) {
        struct stat status;
        if (::fstat(fd, &status) == 0 && (kind = kindOf(status.st_mode)).isEmpty())
            read = _readWhole(fd, status.st_size > 0 ? size_t(status.st_size) : 0, progress);
        ::close(fd);
    }
    if (!read && !cancelled)
        qDebug("Failed to read the file");
}

// The header first; the rest only for a 64-bit ELF file, which the parser
// reads: any other file keeps what was read of its header, enough to be told
// apart. False on a failure other than a stop.
bool FileInfo::_readWhole(int fd, size_t wanted, const ReadProgress& progress)
{
    char header[headerBytes];
    bool failed = false;
    const size_t headerGot = readAt(fd, header, std::min(wanted, headerBytes), 0, &failed);
    if (failed)
        return false;
    const bool whole = isElf64(header, headerGot);
    const size_t kept = whole ? wanted : headerGot;
    // At least one byte, so that an empty file is not malloc(0)'s special case.
    char* buffer = static_cast<char*>(malloc(kept > 0 ? kept : 1));
    if (!buffer) {
        memoryShort = true;
        return false;
    }
    ReadOutcome outcome{headerGot, false, false};
    std::memcpy(buffer, header, headerGot);
    if (whole)
        outcome = readWhole(fd, buffer, wanted, progress);
    if (outcome.failed || outcome.stopped) {
        free(buffer);
        cancelled = outcome.stopped;
        return false;
    }
    rawData = buffer;
    dataSize = static_cast<unsigned long>(outcome.got);
    return true;
}

void FileInfo::_getSignature()
{
    static const unsigned char elfMagic[4] = {0x7F, 'E', 'L', 'F'};
    const ByteReader reader(rawData, dataSize);
    const unsigned char* start = reader.at(0, sizeof elfMagic);
    fileType = start && memcmp(start, elfMagic, sizeof elfMagic) == 0 ? TypeElf : TypeUnknown;
}

qint64 FileInfo::getSizeFile()
{
    return size;
}

QString FileInfo::getFilename()
{
    return fileName;
}

QString FileInfo::getPath()
{
    return path;
}

int FileInfo::getFileType()
{
    return fileType;
}

char* FileInfo::getRawData()
{
    return rawData;
}

unsigned long FileInfo::getDataSize()
{
    return dataSize;
}

bool FileInfo::readCancelled() const
{
    return cancelled;
}

QString FileInfo::specialKind() const
{
    return kind;
}

bool FileInfo::outOfMemory() const
{
    return memoryShort;
}

QString FileInfo::specialKindOf(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return kindOf(status.st_mode);
}
