#include "sessionsettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace {

const QString geometryKey = QStringLiteral("window/geometry");
const QString maximizedKey = QStringLiteral("window/maximized");
const QString stateKey = QStringLiteral("window/state");
const QString directoryKey = QStringLiteral("fileDialog/lastDirectory");
const QString lastTabKey = QStringLiteral("fileWindows/lastTab");
const QString splitterPrefix = QStringLiteral("fileWindows/splitters/");

bool sessionStarted = false;

// The screen the window was on when it is still there, else the primary one.
QScreen* screenFor(const QRect& window)
{
    if (QScreen* screen = QGuiApplication::screenAt(window.center()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QList<QSplitter*> namedSplitters(const QMdiArea* area)
{
    QList<QSplitter*> named;
    for (QSplitter* splitter : area->findChildren<QSplitter*>()) {
        if (!splitter->objectName().isEmpty())
            named.append(splitter);
    }
    return named;
}

} // namespace

namespace SessionSettings {

void startSession()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quarnel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    sessionStarted = true;
}

bool remembers()
{
    return sessionStarted;
}

QRect fittedInto(const QRect& window, const QRect& available)
{
    QRect fitted(window.topLeft(), window.size().boundedTo(available.size()));
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left())
        fitted.moveLeft(available.left());
    if (fitted.top() < available.top())
        fitted.moveTop(available.top());
    return fitted;
}

// The screens may have changed since: a window saved on a bigger screen, or on
// one that is gone, comes back inside the screen that is there now.
void restoreMainWindow(QMainWindow* window)
{
    if (!sessionStarted)
        return;
    const QSettings settings;
    if (!settings.contains(maximizedKey))
        return;
    // The normal geometry first, which a maximized window goes back to: a
    // geometry given to a window already maximized is not taken as its own.
    window->setWindowState(Qt::WindowNoState);
    const QRect saved = settings.value(geometryKey).toRect();
    if (saved.isValid()) {
        if (const QScreen* screen = screenFor(saved))
            window->setGeometry(fittedInto(saved, screen->availableGeometry()));
    }
    if (settings.value(maximizedKey).toBool())
        window->setWindowState(Qt::WindowMaximized);
    window->restoreState(settings.value(stateKey).toByteArray());
}

void fitFrameOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!sessionStarted || !screen || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect frame = window->frameGeometry();
    const QRect fitted = fittedInto(frame, screen->availableGeometry());
    if (fitted == frame)
        return;
    const QRect inside = window->geometry();
    const QMargins frameMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                                frame.right() - inside.right(), frame.bottom() - inside.bottom());
    window->setGeometry(fitted.marginsRemoved(frameMargins));
}

// The normal geometry is the one a maximized window goes back to; a window
// that was never anything but maximized has none, and the stored one stays.
void saveMainWindow(const QMainWindow* window)
{
    if (!sessionStarted)
        return;
    QSettings settings;
    const QRect normal = window->normalGeometry();
    if (normal.isValid())
        settings.setValue(geometryKey, normal);
    settings.setValue(maximizedKey, window->isMaximized());
    settings.setValue(stateKey, window->saveState());
}

// A directory removed since is forgotten: the dialog starts where Qt starts it.
QString lastDirectory()
{
    if (!sessionStarted)
        return QString();
    const QString directory = QSettings().value(directoryKey).toString();
    return QFileInfo(directory).isDir() ? directory : QString();
}

void setLastDirectory(const QString& directory)
{
    if (sessionStarted)
        QSettings().setValue(directoryKey, directory);
}

void restoreFileWindows(QMdiArea* area)
{
    if (!sessionStarted)
        return;
    const QSettings settings;
    for (QSplitter* splitter : namedSplitters(area)) {
        const QVariant state = settings.value(splitterPrefix + splitter->objectName());
        if (state.isValid())
            splitter->restoreState(state.toByteArray());
    }
    const QString lastTab = settings.value(lastTabKey).toString();
    for (QMdiSubWindow* window : area->subWindowList()) {
        if (!lastTab.isEmpty() && window->windowTitle() == lastTab) {
            area->setActiveSubWindow(window);
            break;
        }
    }
}

void saveFileWindows(const QMdiArea* area)
{
    if (!sessionStarted)
        return;
    QSettings settings;
    for (const QSplitter* splitter : namedSplitters(area))
        settings.setValue(splitterPrefix + splitter->objectName(), splitter->saveState());
    // The current window, not the active one: the application may no longer be
    // active when the file closes at the end of the run.
    if (const QMdiSubWindow* current = area->currentSubWindow())
        settings.setValue(lastTabKey, current->windowTitle());
}

} // namespace SessionSettings
