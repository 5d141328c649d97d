#ifndef DIALOGELFHEADER_H
#define DIALOGELFHEADER_H

#include <QDialog>

class ElfData;

// Shows the file header, as it was when the dialog was built.
class DialogElfHeader : public QDialog
{
public:
    explicit DialogElfHeader(ElfData* model);
    ~DialogElfHeader() override;
};

#endif // DIALOGELFHEADER_H
