#include "centralwidget.h"

CentralWidget::CentralWidget(MainWindow* window)
    : QMdiArea(nullptr), mainWindow(window)
{
    setViewMode(QMdiArea::TabbedView);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_Resized, true);
}

CentralWidget::~CentralWidget() = default;
