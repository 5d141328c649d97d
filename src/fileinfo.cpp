#include "fileinfo.h"

#include "bytereader.h"

#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Reads until wanted bytes are in, the file ends, an error other than an
// interruption occurs, or progress stops it; a single read may return less than
// asked for, and none asks for more than a piece.
ReadOutcome readInPieces(int fd, char* buffer, size_t wanted, const FileInfo::ReadProgress& progress)
{
    ReadOutcome outcome;
    while (outcome.got < wanted) {
        const size_t asked = std::min(wanted - outcome.got, FileInfo::pieceBytes);
        const ssize_t n = ::read(fd, buffer + outcome.got, asked);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome.failed = true;
            break;
        }
        if (n == 0)
            break;
        outcome.got += size_t(n);
        if (progress && !progress(outcome.got, wanted)) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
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
            outcome = readInPieces(fd, buffer, wanted, progress);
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
