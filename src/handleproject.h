#ifndef HANDLEPROJECT_H
#define HANDLEPROJECT_H

#include "openedelf.h"

#include <functional>

class CentralWidget;
class MdiElfHandler;
class ProjectElf;
class QFile;
class QWidget;

// Opens a chosen file as a project and closes it again; at most one project is
// open at a time. While one is open it owns the opened file (file record, project
// record, parsed model) and the sub-windows.
class HandleProject
{
public:
    // The window is the parent of the open's progress; the file's windows go to the area.
    HandleProject(QWidget* window, CentralWidget* area);
    ~HandleProject();
    HandleProject(const HandleProject&) = delete;
    HandleProject& operator=(const HandleProject&) = delete;

    // The whole intake of a file that the caller has opened and closes afterwards;
    // every refusal is reported to the user here, a file already open included.
    void handleOpenFile(QFile& file);
    // The intake of a chosen path, wherever it was chosen: opened read-write if
    // it may be (it is never written), else read-only after a question, else
    // refused with the system's reason.
    void handleOpenPath(const QString& path);
    // Does nothing when no project is open.
    void handleCloseFile();
    bool projectOpened();
    // The open project, or null when none is open.
    ProjectElf* getProjectElf();

    // The box that refuses an open while a file is open.
    static void refuseWhileOpen();

    // Told the file's absolute path once its windows show, and an empty string
    // once they are gone.
    using OpenedListener = std::function<void(const QString& openedPath)>;
    void setOpenedListener(const OpenedListener& listener);

private:
    void _showElfProject();
    void _showNotices();
    static bool _acceptReadOnly();
    static void _refuseUnopenable(const QString& path, const QString& reason);

    int projectType = 0;
    bool opened = false;
    QWidget* mainWindow;
    CentralWidget* area;
    OpenedListener openedListener;
    OpenedElf openedElf;
    MdiElfHandler* mdiElfHandler = nullptr;
};

#endif // HANDLEPROJECT_H
