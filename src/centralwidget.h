#ifndef CENTRALWIDGET_H
#define CENTRALWIDGET_H

#include <QMdiArea>

class MainWindow;
class QMdiSubWindow;

// The multiple-document area, in tabbed view; sub-windows of an open file live here.
class CentralWidget : public QMdiArea
{
    Q_OBJECT
public:
    explicit CentralWidget(MainWindow* window);
    ~CentralWidget() override;

    // Shown over every tab there is.
    void setTabsToolTip(const QString& text);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void _dropSystemShortcuts(QMdiSubWindow* window);

    MainWindow* mainWindow;
};

#endif // CENTRALWIDGET_H
