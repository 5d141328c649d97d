#ifndef DIALOGELFSECTION_H
#define DIALOGELFSECTION_H

#include <QDialog>
#include <QList>

class QLabel;
class elfSection;

// Shows one section header; refilled by setData before each opening.
class DialogElfSection : public QDialog
{
public:
    DialogElfSection();
    ~DialogElfSection() override;

    void setData(elfSection* section);

private:
    QList<QLabel*> values;
};

#endif // DIALOGELFSECTION_H
