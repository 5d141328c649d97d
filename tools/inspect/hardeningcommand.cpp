#include "hardeningcommand.h"

#include "elfdata.h"
#include "parsingelf.h"
#include "textout.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char elfMagic[] = {0x7f, 'E', 'L', 'F'};

// What was read of one file.
struct Summary
{
    QList<elfHardeningItem> items;
    QStringList notices;
};

QString refusalOf(int result)
{
    return result == elfClass32 ? QStringLiteral("a 32-bit ELF file, which is not read")
                                : QStringLiteral("the ELF file cannot be read");
}

// Maps the file, so that only the pages the summary looks at are read: the
// summary of a program of hundreds of megabytes touches a few of them.
// Returns the exit code; *summary is filled when the file was read.
int summarize(const QString& path, Summary* summary)
{
    const QString refusal = Inspect::intakeRefusal(path);
    if (!refusal.isEmpty()) {
        std::fprintf(stderr, "quarnel-inspect: %s\n", qPrintable(refusal));
        return Inspect::exitRefused;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Inspect::refuse(path, file.errorString());
        return Inspect::exitRefused;
    }
    const qint64 size = file.size();
    const uchar* bytes = size >= qint64(sizeof elfMagic) ? file.map(0, size) : nullptr;
    if (!bytes || std::memcmp(bytes, elfMagic, sizeof elfMagic) != 0) {
        Inspect::refuse(path, bytes || size < qint64(sizeof elfMagic) ? QStringLiteral("not an ELF file")
                                                                       : file.errorString());
        return Inspect::exitRefused;
    }
    try {
        ElfData data;
        data.setFileDirectory(QFileInfo(path).absolutePath());
        const int result =
            elfHardeningOnly(reinterpret_cast<const char*>(bytes), static_cast<unsigned long>(size), &data);
        if (result != elfRead) {
            Inspect::refuse(path, refusalOf(result));
            return Inspect::exitRefused;
        }
        summary->items = data.getHardening();
        summary->notices = data.getNotices();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "quarnel-inspect: Not enough memory to open %s\n", qPrintable(QFileInfo(path).fileName()));
        return Inspect::exitRefused;
    }
    return Inspect::exitSuccess;
}

QByteArray textLines(const QString& path, const Summary& summary, bool withPath)
{
    const QByteArray prefix = withPath ? TextOut::field(QFile::encodeName(path)) + '\t' : QByteArray();
    QByteArray lines;
    for (const elfHardeningItem& item : summary.items)
        lines += prefix + TextOut::field(item.name) + '\t' + TextOut::field(item.value) + '\t'
                 + TextOut::field(item.evidence.toUtf8()) + '\n';
    return lines;
}

QByteArray jsonLine(const QString& path, const Summary& summary)
{
    QByteArray items = "[";
    for (const elfHardeningItem& item : summary.items) {
        if (items.size() > 1)
            items += ',';
        items += TextOut::jsonObject({{"item", TextOut::jsonString(item.name)},
                                      {"value", TextOut::jsonString(item.value)},
                                      {"evidence", TextOut::jsonString(item.evidence.toUtf8())}});
    }
    QByteArray notices = "[";
    for (const QString& notice : summary.notices) {
        if (notices.size() > 1)
            notices += ',';
        notices += TextOut::jsonString(notice.toUtf8());
    }
    return TextOut::jsonObject({{"file", TextOut::jsonString(QFile::encodeName(path))},
                                {"items", items + ']'},
                                {"notices", notices + ']'}})
           + '\n';
}

// A 64-bit ELF file: the only kind the reader reads.
bool startsAsElf64(const QString& path)
{
    QFile file(path);
    char start[sizeof elfMagic + 1];
    return file.open(QIODevice::ReadOnly) && file.read(start, sizeof start) == qint64(sizeof start)
           && std::memcmp(start, elfMagic, sizeof elfMagic) == 0 && start[EI_CLASS] == ELFCLASS64;
}

// The regular 64-bit ELF files under directory, links left out (what they
// name is listed where it lies), in path order.
QStringList elfFilesUnder(const QString& directory)
{
    QStringList files;
    QDirIterator it(directory, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (startsAsElf64(path))
            files.append(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int runHardening(const QStringList& files, const Inspect::Options& options)
{
    QStringList paths = files;
    if (!options.directory.isEmpty()) {
        if (!QFileInfo(options.directory).isDir()) {
            Inspect::refuse(options.directory, QStringLiteral("not a directory"));
            return Inspect::exitRefused;
        }
        paths += elfFilesUnder(options.directory);
    }
    const bool withPath = paths.size() > 1 || !options.directory.isEmpty();
    int exitCode = Inspect::exitSuccess;
    for (const QString& path : paths) {
        Summary summary;
        int result = summarize(path, &summary);
        if (result == Inspect::exitSuccess) {
            TextOut::write(options.json ? jsonLine(path, summary) : textLines(path, summary, withPath));
            result = Inspect::reportNotices(path, summary.notices);
        }
        exitCode = Inspect::worseExit(exitCode, result);
    }
    return exitCode;
}
