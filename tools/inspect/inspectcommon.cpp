#include "inspectcommon.h"

#include "openedelf.h"

#include <QFile>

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
    // Before any open, which would wait for a FIFO's writer.
    const QString special = OpenedElf::refusalBeforeOpening(path);
    if (!special.isEmpty())
        return special;
    // Asked first so that the reason is the system's own ("Permission denied").
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path + QStringLiteral(": ") + file.errorString();
    return QString();
}

int reportNotices(const QString& path, const QStringList& notices)
{
    for (const QString& notice : notices)
        refuse(path, notice);
    return notices.isEmpty() ? exitSuccess : exitPartial;
}

} // namespace Inspect
