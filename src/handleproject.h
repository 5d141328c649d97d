#ifndef HANDLEPROJECT_H
#define HANDLEPROJECT_H

#include "openedelf.h"

class MainWindow;
class MdiElfHandler;
class ProjectElf;
class QFile;

// Opens a chosen file as a project and closes it again; at most one project is
// open at a time. While one is open it owns the opened file (file record, project
// record, parsed model) and the sub-windows.
class HandleProject
{
public:
    explicit HandleProject(MainWindow* window);
    ~HandleProject();
    HandleProject(const HandleProject&) = delete;
    HandleProject& operator=(const HandleProject&) = delete;

    // The whole intake of a file that the caller has opened and closes afterwards;
    // every refusal is reported to the user here, a file already open included.
    void handleOpenFile(QFile& file);
    // Does nothing when no project is open.
    void handleCloseFile();
    bool projectOpened();
    // The open project, or null when none is open.
    ProjectElf* getProjectElf();

    // The box that refuses an open while a file is open.
    static void refuseWhileOpen();

private:
    void _showElfProject();
    void _showNotices();

    int projectType = 0;
    bool opened = false;
    MainWindow* mainWindow;
    OpenedElf openedElf;
    MdiElfHandler* mdiElfHandler = nullptr;
};

#endif // HANDLEPROJECT_H
