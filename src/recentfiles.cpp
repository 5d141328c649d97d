#include "recentfiles.h"

#include "handleproject.h"
#include "sessionsettings.h"

#include <QAction>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString recentKey = QStringLiteral("recentFiles");

// A path's "&" would otherwise be taken for the entry's mnemonic.
QString entryText(const QString& path)
{
    return QString(path).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

namespace RecentFiles {

QStringList paths()
{
    if (!SessionSettings::remembers())
        return {};
    return QSettings().value(recentKey).toStringList().mid(0, capacity);
}

void add(const QString& path)
{
    if (SessionSettings::remembers())
        QSettings().setValue(recentKey, withFirst(paths(), path));
}

void clear()
{
    if (SessionSettings::remembers())
        QSettings().remove(recentKey);
}

QStringList withFirst(QStringList paths, const QString& path)
{
    paths.removeAll(path);
    paths.prepend(path);
    return paths.mid(0, capacity);
}

} // namespace RecentFiles

RecentFilesMenu::RecentFilesMenu(HandleProject* handler, QWidget* parent)
    : QMenu(QStringLiteral("Recent files"), parent), handleProject(handler)
{
    connect(this, SIGNAL(aboutToShow()), this, SLOT(_fill()));
}

void RecentFilesMenu::_fill()
{
    clear();
    const QStringList recent = RecentFiles::paths();
    for (const QString& path : recent) {
        QAction* entry = addAction(entryText(path));
        entry->setData(path);
        entry->setEnabled(QFileInfo::exists(path));
        connect(entry, SIGNAL(triggered()), this, SLOT(_openEntry()));
    }
    if (!recent.isEmpty())
        addSeparator();
    QAction* clearEntry = addAction(QStringLiteral("Clear"));
    clearEntry->setEnabled(!recent.isEmpty());
    connect(clearEntry, SIGNAL(triggered()), this, SLOT(_clear()));
}

void RecentFilesMenu::_openEntry()
{
    if (const auto* entry = qobject_cast<QAction*>(sender()))
        handleProject->handleOpenPath(entry->data().toString());
}

// The entries go when the menu shows next: this one is still being triggered.
void RecentFilesMenu::_clear()
{
    RecentFiles::clear();
}
