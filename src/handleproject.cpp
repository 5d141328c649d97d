#include "handleproject.h"

#include "elfdata.h"
#include "fileinfo.h"
#include "mainwindow.h"
#include "mdielfhandler.h"
#include "parsingelf.h"
#include "projectelf.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMessageBox>

namespace {

constexpr int noProject = 0;
constexpr int elfProject = 1;

// Results of elfFile() that refuse the file.
constexpr int elfReadFailed = 1;
constexpr int elfClass32 = 2;

// Shows the wait cursor for the life of an intake. Each refusal restores it
// before its box shows; the destructor restores it on every other way out,
// so the application's override stack stays balanced.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void restore()
    {
        if (active)
            QApplication::restoreOverrideCursor();
        active = false;
    }

private:
    bool active = true;
};

void refuse(QMessageBox::Icon icon, const char* text)
{
    const QString title = QStringLiteral("Error");
    const QString message = QString::fromLatin1(text);
    if (icon == QMessageBox::Critical)
        QMessageBox::critical(nullptr, title, message, QMessageBox::Ok);
    else
        QMessageBox::warning(nullptr, title, message, QMessageBox::Ok);
}

} // namespace

HandleProject::HandleProject(MainWindow* window)
    : mainWindow(window)
{
}

HandleProject::~HandleProject()
{
    handleCloseFile();
    delete fileInfo;
}

// The file record of a refused file stays held until the next intake, which
// releases it first.
void HandleProject::handleOpenFile(QFile& file)
{
    WaitCursor waitCursor;
    delete fileInfo;
    fileInfo = new FileInfo(file);
    if (fileInfo->getFileType() != FileInfo::TypeElf) {
        waitCursor.restore();
        refuse(QMessageBox::Warning, "The file specified is not recognized");
        return;
    }

    const int result = _parseElfProject();
    if (result == elfReadFailed || result == elfClass32) {
        waitCursor.restore();
        refuse(QMessageBox::Critical,
               result == elfClass32 ? "Cannot read ELF 32 bits" : "Failed to read the file");
        _discardElfProject();
        return;
    }
    _showElfProject();
}

void HandleProject::handleCloseFile()
{
    if (projectType == elfProject) {
        delete projectElf;
        projectElf = nullptr;
        delete elfData;
        elfData = nullptr;
        delete mdiElfHandler;
        mdiElfHandler = nullptr;
        opened = false;
        delete fileInfo;
        fileInfo = nullptr;
    }
    projectType = noProject;
}

bool HandleProject::projectOpened()
{
    return opened;
}

ProjectElf* HandleProject::getProjectElf()
{
    return opened ? projectElf : nullptr;
}

// The project counts as open while the parser runs; a refusal closes it again.
int HandleProject::_parseElfProject()
{
    projectType = elfProject;
    opened = true;
    projectElf = new ProjectElf();
    elfData = new ElfData();
    projectElf->setFileInfo(fileInfo);
    projectElf->setProjectName(fileInfo->getFilename());
    return elfFile(fileInfo->getRawData(), fileInfo->getDataSize(), elfData);
}

void HandleProject::_discardElfProject()
{
    opened = false;
    projectType = noProject;
    delete projectElf;
    projectElf = nullptr;
    delete elfData;
    elfData = nullptr;
}

void HandleProject::_showElfProject()
{
    projectElf->setElfData(elfData);
    mdiElfHandler = new MdiElfHandler(mainWindow->getCentralWidget(), projectElf);
    mdiElfHandler->showMdiSubWindow();
}
