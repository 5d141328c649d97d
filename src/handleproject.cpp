#include "handleproject.h"

#include "centralwidget.h"
#include "elfdata.h"
#include "fileinfo.h"
#include "mdielfhandler.h"
#include "openprogress.h"
#include "sessionsettings.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <new>
#include <optional>

namespace {

constexpr int noProject = 0;
constexpr int elfProject = 1;

const char* const openTitle = "Open binary file";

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

void refuse(QMessageBox::Icon icon, const QString& message)
{
    const QString title = QStringLiteral("Error");
    if (icon == QMessageBox::Critical)
        QMessageBox::critical(nullptr, title, message, QMessageBox::Ok);
    else
        QMessageBox::warning(nullptr, title, message, QMessageBox::Ok);
}

} // namespace

HandleProject::HandleProject(QWidget* window, CentralWidget* mdiArea)
    : mainWindow(window), area(mdiArea)
{
}

void HandleProject::setOpenedListener(const OpenedListener& listener)
{
    openedListener = listener;
}

HandleProject::~HandleProject()
{
    handleCloseFile();
}

void HandleProject::refuseWhileOpen()
{
    QMessageBox::question(nullptr, QString::fromLatin1(openTitle),
                          QStringLiteral("A file is open, you should close the file first"),
                          QMessageBox::StandardButtons(QMessageBox::Cancel));
}

// The file is held open only while the intake reads it; the read-write attempt
// never writes, it only decides whether to ask about read-only access.
void HandleProject::handleOpenPath(const QString& path)
{
    if (opened) {
        refuseWhileOpen();
        return;
    }
    // Opening a FIFO would wait for a writer: what is no regular file is
    // refused before.
    const QString special = OpenedElf::refusalBeforeOpening(path);
    if (!special.isEmpty()) {
        refuse(QMessageBox::Warning, special);
        return;
    }
    // ExistingOnly: a file removed since it was chosen must not be created anew.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::ExistingOnly))
        handleOpenFile(file);
    else if (!file.open(QIODevice::ReadOnly))
        _refuseUnopenable(path, file.errorString());
    else if (_acceptReadOnly())
        handleOpenFile(file);
    file.close();
}

void HandleProject::_refuseUnopenable(const QString& path, const QString& reason)
{
    QMessageBox::warning(nullptr, QStringLiteral("Error"),
                         QStringLiteral("The file %1 cannot be opened: %2").arg(QFileInfo(path).fileName(), reason),
                         QMessageBox::Ok);
}

bool HandleProject::_acceptReadOnly()
{
    return QMessageBox::question(nullptr, QString::fromLatin1(openTitle),
                                 QStringLiteral("The file is in read-only. Wish you to open it ?"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// The project counts as open while the parser runs; a refusal closes it again.
// The read and the parse run aside, so that the windows repaint and a long open
// shows its progress and takes a cancel at once; a cancel leaves no project and
// no box. The windows are built here, on this thread.
void HandleProject::handleOpenFile(QFile& file)
{
    if (opened) {
        refuseWhileOpen();
        return;
    }
    WaitCursor waitCursor;
    // Gone before any box or window shows, and with it the progress dialog.
    std::optional<OpenProgress> progress(std::in_place, file.fileName(), mainWindow);
    const auto read = OpenedElf::Result(progress->runAside(
        OpenProgress::Reading, [&](const OpenProgress::Poll& poll) { return int(openedElf.read(file, poll)); }));
    if (read != OpenedElf::Opened) {
        const bool cancelled = read == OpenedElf::Cancelled || progress->wasCancelled();
        progress.reset();
        waitCursor.restore();
        if (!openedElf.refusal().isEmpty())
            refuse(QMessageBox::Critical, openedElf.refusal());
        else if (!cancelled)
            refuse(QMessageBox::Warning, QStringLiteral("The file specified is not recognized"));
        return;
    }

    projectType = elfProject;
    opened = true;
    auto result = OpenedElf::Result(progress->runAside(
        OpenProgress::Decoding, [&](const OpenProgress::Poll& poll) { return int(openedElf.parse(poll)); }));
    // A parse that never polled (a file without code to decode) misses a cancel;
    // a cancelled open shows nothing, not even a refusal.
    if (result != OpenedElf::Cancelled && progress->wasCancelled()) {
        openedElf.close();
        result = OpenedElf::Cancelled;
    }
    progress.reset();
    if (result != OpenedElf::Opened) {
        opened = false;
        projectType = noProject;
        waitCursor.restore();
        if (!openedElf.refusal().isEmpty())
            refuse(QMessageBox::Critical, openedElf.refusal());
        else if (result != OpenedElf::Cancelled)
            refuse(QMessageBox::Critical, result == OpenedElf::Elf32 ? QStringLiteral("Cannot read ELF 32 bits")
                                                                    : QStringLiteral("Failed to read the file"));
        return;
    }
    // The windows are built over the model too: running out of memory there
    // closes the file as well.
    try {
        _showElfProject();
        SessionSettings::restoreFileWindows(area);
    } catch (const std::bad_alloc&) {
        const QString name = openedElf.getFileInfo()->getFilename();
        handleCloseFile();
        waitCursor.restore();
        refuse(QMessageBox::Critical, QStringLiteral("Not enough memory to open %1").arg(name));
        return;
    }
    if (openedListener)
        openedListener(QFileInfo(file).absoluteFilePath());
    waitCursor.restore();
    _showNotices();
}

void HandleProject::handleCloseFile()
{
    if (projectType == elfProject) {
        if (mdiElfHandler)
            SessionSettings::saveFileWindows(area);
        openedElf.close([this] {
            delete mdiElfHandler;
            mdiElfHandler = nullptr;
            opened = false;
        });
        if (openedListener)
            openedListener(QString());
    }
    projectType = noProject;
}

bool HandleProject::projectOpened()
{
    return opened;
}

ProjectElf* HandleProject::getProjectElf()
{
    return opened ? openedElf.getProjectElf() : nullptr;
}

void HandleProject::_showElfProject()
{
    mdiElfHandler = new MdiElfHandler(area, openedElf.getProjectElf());
    mdiElfHandler->showMdiSubWindow();
}

// What the reader had to leave out of a damaged file is said once, over the
// file's windows; the Characteristics keep it for later.
void HandleProject::_showNotices()
{
    const QStringList notices = openedElf.getElfData()->getNotices();
    if (notices.isEmpty())
        return;
    QMessageBox::warning(nullptr, QStringLiteral("Error"),
                         QStringLiteral("The file was opened without the parts that lie outside it:\n")
                             + notices.join(QLatin1Char('\n')),
                         QMessageBox::Ok);
}
