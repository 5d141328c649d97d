#ifndef FILEINFO_H
#define FILEINFO_H

#include <QFile>
#include <QString>

// One opened file, read whole into memory.
class FileInfo
{
public:
    explicit FileInfo(QFile& file);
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
    void _getSignature();

    qint64 size = 0;
    QString fileName;
    QString path;
    char* rawData = nullptr;
    unsigned long dataSize = 0;
    int fileType = 0;
};

#endif // FILEINFO_H
