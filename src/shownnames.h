#ifndef SHOWNNAMES_H
#define SHOWNNAMES_H

#include <QByteArray>
#include <QString>

#include <functional>

// Whether the windows show C++ names demangled ("QString::replace(int, int)")
// or as the file has them ("_ZN7QString7replaceEii"). One choice for the
// whole program, read by any thread; the windows repaint when it changes.
bool demangledNamesShown();
void setDemangledNamesShown(bool shown);

// A symbol's name as the windows show it: demangled when that is the choice
// and the name is a C++ one, else as the file has it.
QString shownName(const QByteArray& name);

// An annotation ("<_ZN7QString7replaceEii+0x10>") with the name between its
// brackets demangled ("<QString::replace(int, int)+0x10>"), and so the symbol
// of each relocation after it in an object, in UTF-8. Empty when no name in
// it is a C++ one.
QByteArray demangledAnnotation(const QByteArray& annotation);
// The same with the name's readable form given by known (empty for a name it
// does not know, which is then demangled here).
QByteArray demangledAnnotation(const QByteArray& annotation,
                               const std::function<QByteArray(const QByteArray& name)>& known);
// The annotation as the windows show it.
QString shownAnnotation(const QByteArray& annotation);

#endif // SHOWNNAMES_H
