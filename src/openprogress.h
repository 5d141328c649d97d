#ifndef OPENPROGRESS_H
#define OPENPROGRESS_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QEvent;
class QProgressDialog;
class QWidget;

// The progress of one open, shown to the user while the GUI thread does the
// work. The work polls keepGoing() every few tens of milliseconds; an open that
// lasts more than half a second gets a modal dialog "Opening NAME" with a bar
// and a Cancel button (Escape cancels too), and the windows repaint meanwhile.
//
// Built with the main window: closing it during the open cancels the open, and
// the close is made again once this object is gone, so that the window closes,
// and the application quits, after the open has unwound. The dialog is modal by
// holding the input of the main window's parts, not by Qt's window modality,
// under which the window system's close of the main window would be dropped.
class OpenProgress : public QObject
{
    Q_OBJECT
public:
    // path: the opened file; its name without the directory goes in the title.
    OpenProgress(const QString& path, QWidget* mainWindow);
    ~OpenProgress() override;
    OpenProgress(const OpenProgress&) = delete;
    OpenProgress& operator=(const OpenProgress&) = delete;

    // Shows the dialog once half a second has passed, moves its bar to done of
    // total, and handles the events that came meanwhile. False once the user has
    // cancelled: the work then stops and leaves everything as before the open.
    bool keepGoing(uint64_t done, uint64_t total);
    bool wasCancelled() const;

    // The dialog while it is shown, else null.
    QProgressDialog* dialog() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void _cancel();

private:
    void _showDialog();
    void _holdInput();
    static int _barValue(uint64_t done, uint64_t total);

    QString title;
    QPointer<QWidget> window;
    QElapsedTimer sinceStart;
    QPointer<QProgressDialog> progressDialog;
    QList<QPointer<QWidget>> heldWidgets; // disabled while the dialog shows
    bool cancelled = false;
    bool closeAsked = false;
};

#endif // OPENPROGRESS_H
