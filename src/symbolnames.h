#ifndef SYMBOLNAMES_H
#define SYMBOLNAMES_H

#include "demangling.h"

#include <QByteArray>
#include <QTreeWidgetItem>

// A tree item that shows a symbol or section name as the file has it. Its
// text and tooltip are made only when the view asks for them, so that a list
// of a hundred thousand names costs neither a text conversion nor demangling
// at open.
class NameItem : public QTreeWidgetItem
{
public:
    explicit NameItem(const QByteArray& name);
    QVariant data(int column, int role) const override;

private:
    const QByteArray name;
};

#endif // SYMBOLNAMES_H
