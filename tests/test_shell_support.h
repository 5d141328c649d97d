#ifndef TEST_SHELL_SUPPORT_H
#define TEST_SHELL_SUPPORT_H

// What the shell's tests share besides the windows' helpers: file permissions
// checked as an unprivileged user, and temporary files to open.

#include "gui_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/fsuid.h>
#include <unistd.h>

// Root passes every permission check, so a file without write permission would
// still open for writing. For its life this makes the file checks of the calling
// thread run as the unprivileged user "nobody"; an ordinary user is refused by the
// permission bits already, so it changes nothing then.
class UnprivilegedFileAccess
{
public:
    UnprivilegedFileAccess()
    {
        if (geteuid() != 0)
            return;
        setfsgid(nobody);
        setfsuid(nobody);
        dropped = true;
    }
    ~UnprivilegedFileAccess()
    {
        if (!dropped)
            return;
        setfsuid(0);
        setfsgid(0);
    }
    UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
    UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

private:
    static constexpr unsigned nobody = 65534;
    bool dropped = false;
};

// A temporary directory that the unprivileged user can enter and list.
class OpenTemporaryDir : public QTemporaryDir
{
public:
    OpenTemporaryDir()
    {
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::ExeOther);
    }

    // Writes content to a new file of this directory with the given permissions.
    QString write(const QString& name, const QByteArray& content,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner
                      | QFile::ReadGroup | QFile::ReadOther)
    {
        const QString filePath = path() + QLatin1Char('/') + name;
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        file.close();
        QFile::setPermissions(filePath, permissions);
        return filePath;
    }
};

#endif // TEST_SHELL_SUPPORT_H
