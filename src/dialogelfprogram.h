#ifndef DIALOGELFPROGRAM_H
#define DIALOGELFPROGRAM_H

#include <QDialog>
#include <QList>

class QLabel;
class elfProgram;

// Shows one program header; refilled by setData before each opening.
class DialogElfProgram : public QDialog
{
public:
    DialogElfProgram();
    ~DialogElfProgram() override;

    void setData(elfProgram* program);

private:
    QList<QLabel*> values;
};

#endif // DIALOGELFPROGRAM_H
