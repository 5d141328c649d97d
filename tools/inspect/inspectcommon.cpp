#include "inspectcommon.h"

#include <QFile>

#include <sys/stat.h>

#include <cstdio>

namespace Inspect {

int worseExit(int a, int b)
{
    const auto rank = [](int code) { return code == exitRefused ? 2 : code == exitPartial ? 1 : 0; };
    return rank(a) >= rank(b) ? a : b;
}

void refuse(const QString& path, const QString& reason)
{
    std::fflush(stdout);
    std::fprintf(stderr, "quarnel-inspect: %s: %s\n", qPrintable(path), qPrintable(reason));
}

QString intakeRefusal(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QStringLiteral("cannot be read") : file.errorString();
    }
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a directory, not a regular file");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("a FIFO, not a regular file");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return QStringLiteral("a device, not a regular file");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("a socket, not a regular file");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("not a regular file");
    // Asked first so that the reason is the system's own ("Permission denied").
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return QString();
}

int reportNotices(const QString& path, const QStringList& notices)
{
    for (const QString& notice : notices)
        refuse(path, notice);
    return notices.isEmpty() ? exitSuccess : exitPartial;
}

} // namespace Inspect
