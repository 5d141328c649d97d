#include "mainwindow.h"

#include "centralwidget.h"
#include "filedrop.h"
#include "handleproject.h"
#include "menubar.h"
#include "recentfiles.h"
#include "sessionsettings.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

namespace {

// The property in which a sub-window keeps the last place it described, for
// when its tab becomes current again.
const char* const describedPlace = "describedPlace";

const QString applicationTitle = QStringLiteral("Quarnel");

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr, Qt::WindowFlags())
{
    centralArea = new CentralWidget(this);
    handleProject = new HandleProject(this, centralArea);
    handleProject->setOpenedListener([this](const QString& path) { _fileOpened(path); });
    mainMenuBar = new MenuBar(centralArea, handleProject);

    setWindowTitle(applicationTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.quarnel.Quarnel.svg")));
    setWindowState(Qt::WindowMaximized);
    setCentralWidget(centralArea);
    setMenuBar(mainMenuBar);
    placeLabel = new QLabel;
    placeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(placeLabel, 1);
    setAcceptDrops(true);
    _fitScreen();
    SessionSettings::restoreMainWindow(this);
    connect(centralArea, SIGNAL(subWindowActivated(QMdiSubWindow*)), this,
            SLOT(_subWindowActivated(QMdiSubWindow*)));
}

// The full path is on the tabs, where the title has room for the name only.
void MainWindow::_fileOpened(const QString& path)
{
    mainMenuBar->setFileOpen(!path.isEmpty());
    if (path.isEmpty()) {
        setWindowTitle(applicationTitle);
        return;
    }
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" \u2014 ") + applicationTitle);
    centralArea->setTabsToolTip(path);
    RecentFiles::add(path);
}

// Every drag is taken, so that what cannot be opened is refused with a
// message at the drop rather than by a cursor alone.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

// The intake asks questions and shows its progress: it runs once the drop is
// over, so that the program the file was dragged from is not kept waiting.
void MainWindow::dropEvent(QDropEvent* event)
{
    const FileDrop drop = fileOfDrop(event->mimeData());
    event->acceptProposedAction();
    if (!drop.refusal.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [drop] { QMessageBox::warning(nullptr, QStringLiteral("Error"), drop.refusal, QMessageBox::Ok); },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(this, "_openDropped", Qt::QueuedConnection, Q_ARG(QString, drop.path));
}

void MainWindow::_openDropped(const QString& path)
{
    handleProject->handleOpenPath(path);
}

QSize MainWindow::minimumSizeFor(const QSize& available)
{
    return QSize(1500, 700).boundedTo(available);
}

// Once the window system has framed the window, the frame has to fit too.
void MainWindow::_fitScreen()
{
    const QSize frame = frameGeometry().size() - geometry().size();
    if (const QScreen* shown = screen())
        setMinimumSize(minimumSizeFor(shown->availableSize() - frame));
}

// A move to another screen sets the minimum again.
void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!screenConnected && windowHandle()) {
        connect(windowHandle(), SIGNAL(screenChanged(QScreen*)), this, SLOT(_fitScreen()));
        screenConnected = true;
    }
    _fitScreen();
    if (!everShown)
        SessionSettings::fitFrameOnScreen(this);
    everShown = true;
}

void MainWindow::describePlace(const QString& text)
{
    auto* window = qobject_cast<QMdiSubWindow*>(sender());
    if (window)
        window->setProperty(describedPlace, text);
    if (!window || window == centralArea->activeSubWindow())
        placeLabel->setText(text);
}

void MainWindow::_subWindowActivated(QMdiSubWindow* window)
{
    placeLabel->setText(window ? window->property(describedPlace).toString() : QString());
}

QString MainWindow::statusText() const
{
    return placeLabel->text();
}

// The project handler goes first: it deletes the sub-windows of an open file,
// which the area would otherwise delete with itself, leaving the handler to
// delete them a second time.
// A window that never showed has no place of its own to keep.
MainWindow::~MainWindow()
{
    if (everShown)
        SessionSettings::saveMainWindow(this);
    delete handleProject;
    delete centralArea;
    delete mainMenuBar;
}

CentralWidget* MainWindow::getCentralWidget()
{
    return centralArea;
}

HandleProject* MainWindow::getHandleProject()
{
    return handleProject;
}
