#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

class CentralWidget;
class HandleProject;
class MenuBar;
class QLabel;
class QMdiSubWindow;

// The one top-level window: the menu bar, the multiple-document area, the
// project handler that opens and closes files, and a status bar that tells
// where the current tab stands (a sub-window says it with a signal
// placeDescribed(QString)). It takes a file dropped onto it, names the open
// file in its title, and comes back where the last session left it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    CentralWidget* getCentralWidget();
    HandleProject* getHandleProject();
    // The smallest size the window takes on a screen of that available size:
    // 1500x700, or the screen where it is smaller.
    static QSize minimumSizeFor(const QSize& available);
    QString statusText() const;

public slots:
    // Shown while the window that says it is the current tab.
    void describePlace(const QString& text);

private slots:
    void _subWindowActivated(QMdiSubWindow* window);
    void _fitScreen();
    void _openDropped(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _fileOpened(const QString& path);

    CentralWidget* centralArea;
    MenuBar* mainMenuBar;
    HandleProject* handleProject;
    QLabel* placeLabel;
    bool screenConnected = false;
    bool everShown = false;
};

#endif // MAINWINDOW_H
