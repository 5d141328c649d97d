#include "menubar.h"

#include "centralwidget.h"
#include "dialogabout.h"
#include "handleproject.h"
#include "mdielfdisassembled.h"
#include "recentfiles.h"
#include "sessionsettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>

namespace {

const char* const openTitle = "Open binary file";
const char* const exportText = "Export listing…";

// One entry of the File menu. slot holds the string made by SLOT(), which connect looks up by name
// at run time, so a misspelled slot still compiles and only fails to connect.
struct FileCommand
{
    const char* text;
    const char* shortcut;
    const char* slot;
};

} // namespace

MenuBar::MenuBar(CentralWidget* area, HandleProject* handler)
    : QMenuBar(nullptr), handleProject(handler), centralWidget(area)
{
    // Created before the menus because _buildAboutMenu connects to it; it gets no parent here, so
    // the destructor deletes it.
    dialogAbout = new DialogAbout();
    setStyleSheet(QStringLiteral("border-bottom:1px solid #000;"));

    QMenu* fileMenu = new QMenu(QStringLiteral("File"), this);
    QMenu* aboutMenu = new QMenu(QStringLiteral("About"), this);
    _buildFileMenu(fileMenu);
    _buildAboutMenu(aboutMenu);
    addMenu(fileMenu);
    addMenu(aboutMenu);
}

MenuBar::~MenuBar()
{
    delete dialogAbout;
}

void MenuBar::_buildFileMenu(QMenu* menu)
{
    // An entry without text is the separator before "Quitter".
    static const FileCommand commands[] = {
        {"Open ELF file", "ctrl+O", SLOT(_openFile())},
        {"Fermer le fichier", "ctrl+W", SLOT(_closeFile())},
        {exportText, "", SLOT(_exportListing())},
        {nullptr, nullptr, nullptr},
        {"Quitter", "ctrl+Q", SLOT(_quitApp())},
    };
    for (const FileCommand& command : commands) {
        if (!command.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = new QAction(QString::fromUtf8(command.text), this);
        action->setShortcut(QKeySequence(QString::fromLatin1(command.shortcut)));
        connect(action, SIGNAL(triggered()), this, command.slot);
        menu->addAction(action);
        if (command.text == exportText)
            exportAction = action;
    }
    setFileOpen(false);
    // Beside "Open ELF file", whose intake its entries go through.
    menu->insertMenu(menu->actions().at(1), new RecentFilesMenu(handleProject, menu));
}

void MenuBar::setFileOpen(bool open)
{
    exportAction->setEnabled(open);
}

void MenuBar::_buildAboutMenu(QMenu* menu)
{
    QAction* about = new QAction(QStringLiteral("A propos"), this);
    connect(about, SIGNAL(triggered()), dialogAbout, SLOT(exec()));
    menu->addAction(about);
}

// The dialog starts in the directory of the file chosen last, in this run or
// an earlier one.
void MenuBar::_openFile()
{
    if (handleProject->projectOpened()) {
        HandleProject::refuseWhileOpen();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(nullptr, QString::fromLatin1(openTitle),
                                                      SessionSettings::lastDirectory(), QStringLiteral("File (*)"));
    if (path.isEmpty())
        return;
    SessionSettings::setLastDirectory(QFileInfo(path).absolutePath());
    handleProject->handleOpenPath(path);
}

void MenuBar::_closeFile()
{
    handleProject->handleCloseFile();
}

// The open file's Disassembly writes it; without an open file there is nothing to write.
void MenuBar::_exportListing()
{
    for (QMdiSubWindow* window : centralWidget->subWindowList()) {
        if (auto* disassembly = qobject_cast<MdiElfDisassembled*>(window)) {
            disassembly->askExportListing();
            return;
        }
    }
}

void MenuBar::_quitApp()
{
    // The project is closed before the event loop is told to end. There is no projectOpened()
    // check here or in _closeFile, so the handler also gets this call when nothing is open.
    handleProject->handleCloseFile();
    QCoreApplication::quit();
}
