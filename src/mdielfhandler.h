#ifndef MDIELFHANDLER_H
#define MDIELFHANDLER_H

class CentralWidget;
class ProjectElf;
class MdiElf;
class MdiElfDisassembled;
class MdiElfView;

// Owns the three sub-windows of one open ELF project; deleting it removes their tabs.
// The inspection window's "Show in Disassembly" and "References to…" lead to
// the disassembly window.
class MdiElfHandler
{
public:
    MdiElfHandler(CentralWidget* area, ProjectElf* project);
    ~MdiElfHandler();

    MdiElfHandler(const MdiElfHandler&) = delete;
    MdiElfHandler& operator=(const MdiElfHandler&) = delete;

    // Adds the windows to the area as the tabs "Disassembly", "Hex dump", "Logical view",
    // makes "Hex dump" current and fills it. Called once, right after construction.
    void showMdiSubWindow();

private:
    CentralWidget* area;
    ProjectElf* project;
    MdiElf* mdiElf;
    MdiElfDisassembled* mdiElfDisassembled;
    MdiElfView* mdiElfView;
};

#endif // MDIELFHANDLER_H
