#ifndef DEMANGLING_H
#define DEMANGLING_H

#include <QByteArray>
#include <QString>

// The readable form of a C++ symbol name, as the C++ runtime demangles it;
// empty when the name is not a mangled C++ name. A suffix after '@' ("@plt",
// "@GLIBC_2.2.5", "@@VERS_1") is kept as it is after the demangled part.
QString demangledName(const QByteArray& name);

// The demangled name without its parameter list: "QString::replace" for
// "QString::replace(int, int, QChar const&)"; empty for a name that is not C++.
QString demangledBaseName(const QByteArray& name);

// Both forms at the cost of one demangling: demangledName and demangledBaseName.
struct DemangledForms
{
    QString whole;
    QString base;
};
DemangledForms demangledForms(const QByteArray& name);

// The tooltip of a shown name: the name as the file has it and, for a C++
// name, its demangled form on the next line.
QString nameToolTip(const QByteArray& name);

#endif // DEMANGLING_H
