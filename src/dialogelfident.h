#ifndef DIALOGELFIDENT_H
#define DIALOGELFIDENT_H

#include <QDialog>

class ElfData;

// Shows the identification bytes of the file, as they were when the dialog was built.
class DialogElfIdent : public QDialog
{
public:
    explicit DialogElfIdent(ElfData* model);
    ~DialogElfIdent() override;
};

#endif // DIALOGELFIDENT_H
