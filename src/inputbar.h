#ifndef INPUTBAR_H
#define INPUTBAR_H

#include <QWidget>

class QLabel;
class QLineEdit;

// A one-line bar above the disassembly list, in the way of a browser's find
// bar: a prompt, an input and a status text. Enter or F3 asks for the next
// step, Shift+Enter or Shift+F3 for the previous one, Escape to close. Hidden
// until opened.
class InputBar : public QWidget
{
    Q_OBJECT
public:
    // With stepButtons, the bar also offers buttons for the previous and next steps.
    InputBar(const QString& prompt, bool stepButtons);

    // Shows the bar and puts the focus in its input, its text selected.
    void open();
    QString text() const;
    void setText(const QString& text);
    QString status() const;
    void setStatus(const QString& status);
    QLineEdit* input() const;

signals:
    void textEdited(const QString& text);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* lineEdit;
    QLabel* statusLabel;
};

#endif // INPUTBAR_H
