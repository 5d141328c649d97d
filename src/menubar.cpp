#include "menubar.h"

#include "centralwidget.h"
#include "dialogabout.h"
#include "handleproject.h"
#include "mdielfdisassembled.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>

namespace {

const char* const openTitle = "Open binary file";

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
        {"Export listing…", "", SLOT(_exportListing())},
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
    }
}

void MenuBar::_buildAboutMenu(QMenu* menu)
{
    QAction* about = new QAction(QStringLiteral("A propos"), this);
    connect(about, SIGNAL(triggered()), dialogAbout, SLOT(exec()));
    menu->addAction(about);
}

// The file is held open only while the project handler reads it; the read-write
// attempt never writes, it only decides whether to ask about read-only access.
// A file that opens neither way is refused with the system's reason.
void MenuBar::_openFile()
{
    if (handleProject->projectOpened()) {
        HandleProject::refuseWhileOpen();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(nullptr, QString::fromLatin1(openTitle),
                                                      QString(), QStringLiteral("File (*)"));
    if (path.isEmpty())
        return;

    // ExistingOnly: a file removed since the dialog closed must not be created anew.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::ExistingOnly))
        handleProject->handleOpenFile(file);
    else if (!file.open(QIODevice::ReadOnly))
        _refuseUnopenable(path, file.errorString());
    else if (_acceptReadOnly())
        handleProject->handleOpenFile(file);
    file.close();
}

void MenuBar::_refuseUnopenable(const QString& path, const QString& reason)
{
    QMessageBox::warning(nullptr, QStringLiteral("Error"),
                         QStringLiteral("The file %1 cannot be opened: %2").arg(QFileInfo(path).fileName(), reason),
                         QMessageBox::Ok);
}

bool MenuBar::_acceptReadOnly()
{
    return QMessageBox::question(nullptr, QString::fromLatin1(openTitle),
                                 QStringLiteral("The file is in read-only. Wish you to open it ?"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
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
    handleProject->handleCloseFile();
    QCoreApplication::quit();
}
