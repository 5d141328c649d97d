#include "mainwindow.h"

#include "centralwidget.h"
#include "handleproject.h"
#include "menubar.h"

#include <QIcon>

MainWindow::MainWindow()
    : QMainWindow(nullptr, Qt::WindowFlags())
{
    handleProject = new HandleProject(this);
    centralArea = new CentralWidget(this);
    mainMenuBar = new MenuBar(centralArea, handleProject);

    setWindowTitle(QStringLiteral("Quarnel"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.quarnel.Quarnel.svg")));
    setWindowState(Qt::WindowMaximized);
    setMinimumSize(1500, 700);
    setCentralWidget(centralArea);
    setMenuBar(mainMenuBar);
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
