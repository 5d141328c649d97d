#ifndef FILEINFO_H
#define FILEINFO_H

#include <QByteArray>
#include <QFile>
#include <QString>

// One opened file, read whole into memory.
class FileInfo
{
public:
    // Values of getFileType().
    static constexpr int TypeUnknown = 0;
    static constexpr int TypeElf = 1;

    explicit FileInfo(QFile& file);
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

private:
    void _readFile(const QByteArray& fullPath);
    void _getSignature();

    qint64 size = 0;
    QString fileName;
    QString path;
    char* rawData = nullptr;
    unsigned long dataSize = 0;
    int fileType = TypeUnknown;
};

#endif // FILEINFO_H
