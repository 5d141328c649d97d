#include "filedrop.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

// One file at a time is open, so a drop of several opens none of them rather
// than picking one.
FileDrop fileOfDrop(const QMimeData* data)
{
    const QList<QUrl> urls = data && data->hasUrls() ? data->urls() : QList<QUrl>();
    if (urls.size() > 1)
        return {QString(), QStringLiteral("Drop one file at a time: %1 were dropped").arg(urls.size())};
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {QString(), QStringLiteral("Only a file can be dropped here")};
    return {urls.first().toLocalFile(), QString()};
}
