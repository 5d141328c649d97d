#ifndef RECENTFILES_H
#define RECENTFILES_H

#include <QMenu>
#include <QStringList>

class HandleProject;

// The files opened last, newest first, kept in the settings once the session
// has started; none before.
namespace RecentFiles {

constexpr int capacity = 10;

QStringList paths();
// Puts the path first, once, and keeps at most the capacity.
void add(const QString& path);
void clear();
// The list with path put first: what add stores.
QStringList withFirst(QStringList paths, const QString& path);

} // namespace RecentFiles

// The File menu's "Recent files": one entry per recent file, disabled while the
// file is missing, then "Clear". It is filled each time it shows, so that it
// says what is on disk then, and start-up asks nothing of the disk; an entry
// opens its file through the project handler's intake, as "Open ELF file" does.
class RecentFilesMenu : public QMenu
{
    Q_OBJECT
public:
    RecentFilesMenu(HandleProject* handler, QWidget* parent);

private slots:
    void _fill();
    void _openEntry();
    void _clear();

private:
    HandleProject* handleProject;
};

#endif // RECENTFILES_H
