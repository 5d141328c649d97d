#ifndef DIALOGELFSYMBOL_H
#define DIALOGELFSYMBOL_H

#include <QDialog>
#include <QList>

class QLabel;
class elfSymbol;

// Shows one symbol of the Functions list; refilled by setData before each opening.
class DialogElfSymbol : public QDialog
{
public:
    DialogElfSymbol();
    ~DialogElfSymbol() override;

    void setData(elfSymbol* symbol);

private:
    QList<QLabel*> values;
};

#endif // DIALOGELFSYMBOL_H
