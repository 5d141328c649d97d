#ifndef SYMBOLNAMES_H
#define SYMBOLNAMES_H

#include <QByteArray>
#include <QString>
#include <QTreeWidgetItem>

// The readable form of a C++ symbol name, as the C++ runtime demangles it;
// empty when the name is not a mangled C++ name.
QString demangledName(const QByteArray& name);

// The tooltip of a shown name: the name as the file has it and, for a C++
// name, its demangled form on the next line.
QString nameToolTip(const QByteArray& name);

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
