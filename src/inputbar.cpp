/*
 * Turns typing, button clicks and key presses in a one-line bar into the bar's own signals, and
 * carries out no search or step itself. The buttons and the event filter end in the same signals,
 * so a listener connects once for mouse and keyboard. The text and status methods pass straight
 * through to the child widgets, which hold that state.
 */
#include "inputbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace {

QToolButton* newButton(const QString& toolTip)
{
    auto* button = new QToolButton;
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    // A click on a button would otherwise take the focus out of the input and interrupt the
    // typing.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

InputBar::InputBar(const QString& prompt, bool stepButtons)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(prompt));
    lineEdit = new QLineEdit;
    lineEdit->setMaximumWidth(400);
    // Routes the input's events through eventFilter before the input handles them.
    lineEdit->installEventFilter(this);
    layout->addWidget(lineEdit);
    // QLineEdit emits this for the user's edits only, so a call to setText does not come back as a
    // signal.
    connect(lineEdit, SIGNAL(textEdited(QString)), this, SIGNAL(textEdited(QString)));

    if (stepButtons) {
        QToolButton* previous = newButton(QStringLiteral("Previous (Shift+F3)"));
        previous->setArrowType(Qt::UpArrow);
        QToolButton* next = newButton(QStringLiteral("Next (F3)"));
        next->setArrowType(Qt::DownArrow);
        connect(previous, SIGNAL(clicked()), this, SIGNAL(previousRequested()));
        connect(next, SIGNAL(clicked()), this, SIGNAL(nextRequested()));
        layout->addWidget(previous);
        layout->addWidget(next);
    }
    statusLabel = new QLabel;
    // The stretch gives the status all the width left over, which pushes the close button to the
    // right end.
    layout->addWidget(statusLabel, 1);
    QToolButton* close = newButton(QStringLiteral("Close (Escape)"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close, SIGNAL(clicked()), this, SIGNAL(closeRequested()));
    layout->addWidget(close);
    setLayout(layout);
    // An explicit hide also keeps the bar hidden when its parent is shown.
    hide();
}

void InputBar::open()
{
    show();
    lineEdit->setFocus(Qt::ShortcutFocusReason);
    lineEdit->selectAll();
}

QString InputBar::text() const
{
    return lineEdit->text();
}

void InputBar::setText(const QString& text)
{
    lineEdit->setText(text);
}

QString InputBar::status() const
{
    return statusLabel->text();
}

void InputBar::setStatus(const QString& status)
{
    statusLabel->setText(status);
}

QLineEdit* InputBar::input() const
{
    return lineEdit;
}

// The keys are taken before the input sees them: Enter would otherwise only
// end the editing, and Escape would reach no one.
bool InputBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lineEdit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        emit shift ? previousRequested() : nextRequested();
        return true;
    case Qt::Key_Escape:
        emit closeRequested();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
