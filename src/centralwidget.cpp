#include "centralwidget.h"

#include <QAction>
#include <QChildEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>

CentralWidget::CentralWidget(MainWindow* window)
    : QMdiArea(nullptr), mainWindow(window)
{
    setViewMode(QMdiArea::TabbedView);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_Resized, true);
}

CentralWidget::~CentralWidget() = default;

// The area's own tab bar is its direct child; a window inside may hold others.
void CentralWidget::setTabsToolTip(const QString& text)
{
    auto* tabs = findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; tabs && i < tabs->count(); ++i)
        tabs->setTabToolTip(i, text);
}

// Sub-windows enter the area as children of its viewport.
bool CentralWidget::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        if (auto* window = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child()))
            _dropSystemShortcuts(window);
    }
    return QMdiArea::viewportEvent(event);
}

// A sub-window's system menu closes it on Ctrl+W, the key of "Fermer le
// fichier": with two shortcuts on one key Qt runs neither. The windows of a
// file close with the file, so the keys of their system menus go.
void CentralWidget::_dropSystemShortcuts(QMdiSubWindow* window)
{
    if (QMenu* menu = window->systemMenu()) {
        for (QAction* action : menu->actions())
            action->setShortcuts({});
    }
}
