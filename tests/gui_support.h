#ifndef GUI_SUPPORT_H
#define GUI_SUPPORT_H

// What the tests of windows share: modal windows answered from a timer, so
// that no test waits for a person, and the commands of the menu bar.

#include "mainwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// The shape of the override cursor, or -1 when there is none.
inline int overrideCursorShape()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

// What a test saw of one modal window when it answered it.
struct SeenModal
{
    bool seen = false;
    QString className;
    QString title;
    QString text;
    int icon = -1;
    QMessageBox::StandardButtons buttons;
    QStringList nameFilters;
    int fileMode = -1;
    int cursorShape = -2;
};

inline void recordModal(QWidget* widget, SeenModal* seen)
{
    if (!seen)
        return;
    seen->seen = true;
    seen->className = QString::fromLatin1(widget->metaObject()->className());
    seen->title = widget->windowTitle();
    seen->cursorShape = overrideCursorShape();
    if (QMessageBox* box = qobject_cast<QMessageBox*>(widget)) {
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
    }
    if (QFileDialog* dialog = qobject_cast<QFileDialog*>(widget)) {
        seen->nameFilters = dialog->nameFilters();
        seen->fileMode = dialog->fileMode();
    }
}

// Answers, from a timer, the modal windows a command opens, in the order they
// appear, or every one of them with one standing answer. A modal window beyond
// the script is recorded and rejected: an unexpected box fails the test instead
// of hanging it. So is one that an answer left open: it would otherwise wait
// for an answer that is never given again.
class ModalScript : public QObject
{
public:
    using Answer = std::function<void(QWidget*)>;

    ModalScript()
    {
        connect(&timer, &QTimer::timeout, this, &ModalScript::_poll);
        timer.start(5);
    }
    explicit ModalScript(const Answer& everyModal) : ModalScript() { standing = everyModal; }

    void then(const Answer& answer) { answers.append(answer); }
    int pending() const { return int(answers.size()); }
    QStringList unexpected;

private:
    // Long enough for any answer's window to close on a loaded machine, short
    // enough that a window left open fails the test well before its timeout.
    static constexpr qint64 stillOpenLimitMs = 10000;

    void _poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal == handled) {
            if (answeredAt.elapsed() > stillOpenLimitMs)
                _closeLeftOpen(modal);
            return;
        }
        handled = modal;
        answeredAt.start();
        modal->installEventFilter(this);
        if (answers.isEmpty() && standing) {
            standing(modal);
            return;
        }
        if (answers.isEmpty()) {
            SeenModal seen;
            recordModal(modal, &seen);
            unexpected << seen.title + QStringLiteral(": ") + seen.text;
            if (QDialog* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        answers.takeFirst()(modal);
    }

    void _closeLeftOpen(QWidget* modal)
    {
        SeenModal seen;
        recordModal(modal, &seen);
        unexpected << seen.title + QStringLiteral(": still open after its answer");
        handled = nullptr;
        if (QDialog* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    // A dialog shown again (the About dialog is one object) is a new modal window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == handled && event->type() == QEvent::Hide)
            handled = nullptr;
        return QObject::eventFilter(watched, event);
    }

    QTimer timer;
    QPointer<QWidget> handled;
    QElapsedTimer answeredAt;
    QList<Answer> answers;
    Answer standing;
};

// Clicks the given button of a message box.
inline ModalScript::Answer clickButton(QMessageBox::StandardButton button, SeenModal* seen = nullptr)
{
    return [button, seen](QWidget* widget) {
        recordModal(widget, seen);
        QMessageBox* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->button(button))
            box->button(button)->click();
        else if (QDialog* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
    };
}

// Picks a file in the file dialog and accepts it.
inline ModalScript::Answer chooseFile(const QString& path, SeenModal* seen = nullptr)
{
    return [path, seen](QWidget* widget) {
        recordModal(widget, seen);
        QFileDialog* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        // selectFile() leaves the file name field as it is while the field has
        // the keyboard focus, which it gets once the dialog is activated; an
        // answer that comes after that (as it does on a loaded machine) would
        // select nothing, and accept() would then leave the dialog open.
        if (QWidget* focused = dialog->focusWidget())
            focused->clearFocus();
        dialog->selectFile(path);
        // accept() is protected in QFileDialog; its override still runs through QDialog.
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Leaves any dialog without accepting it.
inline ModalScript::Answer rejectDialog(SeenModal* seen = nullptr)
{
    return [seen](QWidget* widget) {
        recordModal(widget, seen);
        if (QDialog* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    };
}

inline QAction* findAction(MainWindow& window, const QString& text)
{
    for (QAction* menuAction : window.menuBar()->actions()) {
        if (!menuAction->menu())
            continue;
        for (QAction* action : menuAction->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// Runs "Open ELF file" choosing path in the real file dialog; further answers
// (questions, refusal boxes) are queued on the script beforehand by the caller.
inline void openThroughMenu(MainWindow& window, ModalScript& script, const QString& path,
                            const QList<ModalScript::Answer>& afterDialog = {})
{
    script.then(chooseFile(path));
    for (const ModalScript::Answer& answer : afterDialog)
        script.then(answer);
    findAction(window, QStringLiteral("Open ELF file"))->trigger();
}

#endif // GUI_SUPPORT_H
