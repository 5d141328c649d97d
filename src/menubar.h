#ifndef MENUBAR_H
#define MENUBAR_H

#include <QMenuBar>

class CentralWidget;
class DialogAbout;
class HandleProject;
class QAction;
class QMenu;

// The "File" and "About" menus; the file commands go to the project handler.
class MenuBar : public QMenuBar
{
    Q_OBJECT
public:
    MenuBar(CentralWidget* area, HandleProject* handler);
    ~MenuBar() override;

    // The entries that act on the open file are enabled while one is open.
    void setFileOpen(bool open);

private slots:
    void _openFile();
    void _closeFile();
    void _exportListing();
    void _quitApp();

private:
    void _buildFileMenu(QMenu* menu);
    void _buildAboutMenu(QMenu* menu);

    HandleProject* handleProject;
    CentralWidget* centralWidget;
    DialogAbout* dialogAbout;
    QAction* exportAction = nullptr;
};

#endif // MENUBAR_H
