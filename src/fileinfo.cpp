#include "fileinfo.h"

#include "bytereader.h"
#include "decodepool.h"

#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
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
        std::vector<std::thread> threads;
        try {
            for (size_t i = 0; i < threadCount; ++i)
                threads.emplace_back([this] { _work(); });
        } catch (const std::system_error&) {
        }
        if (threads.empty())
            _work();
        const bool stopped = !_report(progress);
        for (std::thread& thread : threads)
            thread.join();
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

ReadOutcome readWhole(int fd, char* buffer, size_t wanted, const FileInfo::ReadProgress& progress)
{
    const size_t pieces = (wanted + FileInfo::pieceBytes - 1) / FileInfo::pieceBytes;
    const size_t threads = std::min({readingThreads, size_t(usableCpuCount()), pieces});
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
// unknown type.
void FileInfo::_readFile(const QByteArray& fullPath, const ReadProgress& progress)
{
    const int fd = ::open(fullPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qDebug("Failed to read the file");
        return;
    }
    struct stat status;
    char* buffer = nullptr;
    ReadOutcome outcome{0, true, false};
    if (::fstat(fd, &status) == 0) {
        const size_t wanted = status.st_size > 0 ? size_t(status.st_size) : 0;
        // At least one byte, so that an empty file is not malloc(0)'s special case.
        buffer = static_cast<char*>(malloc(wanted > 0 ? wanted : 1));
        if (buffer)
            outcome = readWhole(fd, buffer, wanted, progress);
    }
    ::close(fd);
    if (outcome.failed || outcome.stopped) {
        free(buffer);
        cancelled = outcome.stopped;
        if (outcome.failed)
            qDebug("Failed to read the file");
        return;
    }
    rawData = buffer;
    dataSize = static_cast<unsigned long>(outcome.got);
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
