#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

class CentralWidget;
class HandleProject;
class MenuBar;

// The one top-level window: the menu bar, the multiple-document area and the
// project handler that opens and closes files.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    CentralWidget* getCentralWidget();
    HandleProject* getHandleProject();

private:
    CentralWidget* centralArea;
    MenuBar* mainMenuBar;
    HandleProject* handleProject;
};

#endif // MAINWINDOW_H
