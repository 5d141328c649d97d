#ifndef HANDLEPROJECT_H
#define HANDLEPROJECT_H

class ElfData;
class FileInfo;
class MainWindow;
class MdiElfHandler;
class ProjectElf;
class QFile;

// Opens a chosen file as a project and closes it again; at most one project is
// open at a time. While one is open it owns the file record, the project record,
// the parsed model and the sub-windows.
class HandleProject
{
public:
    explicit HandleProject(MainWindow* window);
    ~HandleProject();
    HandleProject(const HandleProject&) = delete;
    HandleProject& operator=(const HandleProject&) = delete;

    // The whole intake of a file that the caller has opened and closes afterwards;
    // every refusal is reported to the user here.
    void handleOpenFile(QFile& file);
    // Does nothing when no project is open.
    void handleCloseFile();
    bool projectOpened();
    // The open project, or null when none is open.
    ProjectElf* getProjectElf();

private:
    int _parseElfProject();
    void _discardElfProject();
    void _showElfProject();

    int projectType = 0;
    bool opened = false;
    MainWindow* mainWindow;
    ProjectElf* projectElf = nullptr;
    ElfData* elfData = nullptr;
    FileInfo* fileInfo = nullptr;
    MdiElfHandler* mdiElfHandler = nullptr;
};

#endif // HANDLEPROJECT_H
