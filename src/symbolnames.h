#ifndef SYMBOLNAMES_H
#define SYMBOLNAMES_H

#include "demangling.h"

#include <QByteArray>
#include <QTreeWidgetItem>

// A tree item that shows a symbol or section name as the file has it, or
// demangled while the windows show names so (see shownName). Its
// text and tooltip are made only when the view asks for them, so that a list
// of a hundred thousand names costs neither a text conversion nor demangling
// at open. The name is read where its record keeps it, not copied: taking a
// share of each of a hundred thousand names would reach as many places in
// memory one after the other: the records outlive the windows that show them.
class NameItem : public QTreeWidgetItem
{
public:
    explicit NameItem(const QByteArray* name);
    QVariant data(int column, int role) const override;

private:
    const QByteArray* const name;
};

#endif // SYMBOLNAMES_H
