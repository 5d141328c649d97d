#ifndef OPENPROGRESS_H
#define OPENPROGRESS_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QDialog;
class QEvent;
class QLabel;
class QProgressBar;
class QWidget;

// The progress of one open, shown to the user while the work runs: on the GUI
// thread, polling keepGoing() every few tens of milliseconds, or on a thread of
// its own through runAside(). An open that lasts more than half a second, in
// the file's read or in its parse, gets a dialog titled "Opening NAME" with the
// file's name, the phase ("Reading 312 of 707 MB", "Decoding 41%"), a bar and a
// Cancel button (Escape and closing the dialog cancel too), and the windows
// repaint meanwhile.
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
    enum Phase
    {
        Reading,  // done and total count the file's bytes
        Decoding, // done and total count the bytes of code
    };

    // The dialog is at least this wide, so that its title and texts are read whole.
    static constexpr int minimumWidth = 360;
    // A file name wider than this, or than half the screen, is cut in its middle.
    static constexpr int longestNameWidth = 600;

    // Shorter opens finish before a dialog would be worth reading.
    static constexpr qint64 defaultShowAfterMs = 500;

    // path: the opened file; its name without the directory goes in the title.
    // The dialog shows once the open has lasted showAfterMs.
    OpenProgress(const QString& path, QWidget* mainWindow, qint64 showAfterMs = defaultShowAfterMs);
    ~OpenProgress() override;
    OpenProgress(const OpenProgress&) = delete;
    OpenProgress& operator=(const OpenProgress&) = delete;

    // Shows the dialog once half a second has passed, shows the phase and moves
    // the bar to done of total, and handles the events that came meanwhile. False
    // once the user has cancelled: the work then stops and leaves everything as
    // before the open.
    bool keepGoing(Phase phase, uint64_t done, uint64_t total);
    bool wasCancelled() const;

    // What a step of the work calls between its parts, from its own thread, with
    // what it has done of its total; false tells it to stop.
    using Poll = std::function<bool(uint64_t done, uint64_t total)>;
    // Runs work on a thread of its own and returns its result, while this thread
    // shows the work's progress and answers the user every few tens of
    // milliseconds, however long the work goes without polling: a cancel shows
    // at once, and the work stops at its next poll. What the work throws is
    // thrown here.
    int runAside(Phase phase, const std::function<int(const Poll& poll)>& work);

    // The dialog while it is shown, else null. Its labels are named "fileName"
    // and "phase".
    QDialog* dialog() const;

    // The phase's text: "Reading 312 of 707 MB" (KB below a megabyte), "Decoding 41%".
    static QString phaseText(Phase phase, uint64_t done, uint64_t total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void _cancel();

private:
    void _showDialog();
    void _buildContents();
    void _handleEventsFor(int milliseconds);
    int _longestNameWidth() const;
    void _holdInput();
    static int _barValue(uint64_t done, uint64_t total);

    QString fileName;
    QPointer<QWidget> window;
    QElapsedTimer sinceStart;
    const qint64 showAfter;
    // The dialog owns its labels and bar, which live as long as it does.
    QPointer<QDialog> progressDialog;
    QLabel* phaseLabel = nullptr;
    QProgressBar* bar = nullptr;
    QList<QPointer<QWidget>> heldWidgets; // disabled while the dialog shows
    bool cancelled = false;
    std::atomic<bool> workStopped{false}; // cancelled, as work run aside reads it
    bool closeAsked = false;
};

#endif // OPENPROGRESS_H
