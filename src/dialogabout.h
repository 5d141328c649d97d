#ifndef DIALOGABOUT_H
#define DIALOGABOUT_H

#include <QDialog>

class QVBoxLayout;

// Names the tool, its version, the Qt it is built against, its authors and licence.
// Created once by the menu bar and shown again with exec() each time.
class DialogAbout : public QDialog
{
public:
    DialogAbout();
    ~DialogAbout() override;

private:
    void _addTitle(QVBoxLayout* layout);
    void _addInformation(QVBoxLayout* layout);
    void _addCloseButton(QVBoxLayout* layout);
};

#endif // DIALOGABOUT_H
