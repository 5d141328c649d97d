#include "mainwindow.h"

#include "centralwidget.h"
#include "handleproject.h"
#include "menubar.h"

#include <QIcon>
#include <QLabel>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

namespace {

// The property in which a sub-window keeps the last place it described, for
// when its tab becomes current again.
const char* const describedPlace = "describedPlace";

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr, Qt::WindowFlags())
{
    handleProject = new HandleProject(this);
    centralArea = new CentralWidget(this);
    mainMenuBar = new MenuBar(centralArea, handleProject);

    setWindowTitle(QStringLiteral("Quarnel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.quarnel.Quarnel.svg")));
    setWindowState(Qt::WindowMaximized);
    setCentralWidget(centralArea);
    setMenuBar(mainMenuBar);
    placeLabel = new QLabel;
    placeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(placeLabel, 1);
    _fitScreen();
    connect(centralArea, SIGNAL(subWindowActivated(QMdiSubWindow*)), this,
            SLOT(_subWindowActivated(QMdiSubWindow*)));
}

QSize MainWindow::minimumSizeFor(const QSize& available)
{
    return QSize(1500, 700).boundedTo(available);
}

void MainWindow::_fitScreen()
{
    if (const QScreen* shown = screen())
        setMinimumSize(minimumSizeFor(shown->availableSize()));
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
MainWindow::~MainWindow()
{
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
