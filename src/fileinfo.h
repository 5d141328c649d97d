#ifndef FILEINFO_H
#define FILEINFO_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>

// One opened file, read whole into memory.
class FileInfo
{
public:
    // Values of getFileType().
    static constexpr int TypeUnknown = 0;
    static constexpr int TypeElf = 1;

    // The most one read call asks for: a piece takes a few milliseconds from a
    // disk, so the reader's caller answers its user between pieces.
    static constexpr size_t pieceBytes = 4 << 20;

    // Called on the reading thread after each piece, with the bytes read so far
    // and the size the file system reported; returning false stops the reading.
    using ReadProgress = std::function<bool(uint64_t done, uint64_t total)>;

    // Reads the file named by file (only its name is used). A reading that
    // progress stops leaves the record as one of an unreadable file: no buffer,
    // type unknown, and no descriptor left open. Only a regular file is read,
    // and of it first its header: a file that is not a 64-bit ELF file keeps
    // no more than a header's bytes, however large it is.
    explicit FileInfo(QFile& file, const ReadProgress& progress = {});
    // A record of bytes already in memory (a fuzzer's input), copied into the
    // record's own buffer; fileName is all it has of a file.
    FileInfo(const QString& fileName, const char* bytes, unsigned long size);
    ~FileInfo();
    FileInfo(const FileInfo&) = delete;
    FileInfo& operator=(const FileInfo&) = delete;

    qint64 getSizeFile();
    QString getFilename();
    QString getPath();
    int getFileType();
    char* getRawData();
    // The number of bytes actually read into the buffer: every later read is
    // bounded by it, not by the size the file system reported.
    unsigned long getDataSize();
    // True when the progress callback stopped the reading.
    bool readCancelled() const;
    // What the file is when it is not a regular file ("a directory", "a
    // FIFO"), which is then not read; empty otherwise.
    QString specialKind() const;
    // True when there was not memory enough for the file's bytes.
    bool outOfMemory() const;

    // What the file at path is when it is not a regular file, asked without
    // opening it (opening a FIFO waits for a writer); empty for a regular
    // file and for a path that names nothing.
    static QString specialKindOf(const QString& path);

private:
    void _readFile(const QByteArray& fullPath, const ReadProgress& progress);
    bool _readWhole(int fd, size_t wanted, const ReadProgress& progress);
    void _getSignature();

    qint64 size = 0;
    QString fileName;
    QString path;
    char* rawData = nullptr;
    unsigned long dataSize = 0;
    int fileType = TypeUnknown;
    bool cancelled = false;
    QString kind;
    bool memoryShort = false;
};

#endif // FILEINFO_H
