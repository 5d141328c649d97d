#ifndef SESSIONSETTINGS_H
#define SESSIONSETTINGS_H

#include <QRect>
#include <QString>

class QMainWindow;
class QMdiArea;
class QWidget;

// What one session leaves for the next, kept through QSettings under the
// application's names: the main window's place, size and state, the last
// directory of the file dialog, and, for the windows of an open file, the tab
// that was current and the positions of their named splitters.
//
// Until the session starts, every window starts as it is built and nothing is
// read or kept: the tests and the benchmark build windows by the hundred, and
// what one of them left must not change the next.
namespace SessionSettings {

// Names the application, which the settings are kept under, and lets the
// windows remember; main calls it once, before any window.
void startSession();
bool remembers();

// The window's rectangle made to fit inside the screen's available rectangle:
// no bigger than it, and moved inside it, keeping the window's position where
// it already fits.
QRect fittedInto(const QRect& window, const QRect& available);

// Without stored values the window is left as it was built.
void restoreMainWindow(QMainWindow* window);
void saveMainWindow(const QMainWindow* window);
// Once shown, when the window's frame is known: a window that is neither
// maximized nor full screen is made to fit its screen, frame included.
void fitFrameOnScreen(QWidget* window);

// An empty string while none was stored.
QString lastDirectory();
void setLastDirectory(const QString& directory);

// Each splitter of the area's windows that has an object name keeps its
// position under that name; the tab that was current is made current again.
void restoreFileWindows(QMdiArea* area);
void saveFileWindows(const QMdiArea* area);

} // namespace SessionSettings

#endif // SESSIONSETTINGS_H
