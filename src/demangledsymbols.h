#ifndef DEMANGLEDSYMBOLS_H
#define DEMANGLEDSYMBOLS_H

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

// The demangled names of a list's symbol rows, without their parameters and
// whole (also in UTF-8, for finding), made once, by any thread, on the first
// call of make(); the names are read only after it.
class DemangledSymbols
{
public:
    // Demangles the count names nameOf gives, the first time only; a call
    // made meanwhile waits for the first.
    void make(size_t count, const std::function<const QByteArray&(size_t)>& nameOf) const;

    // The forms of the symbol row of that index among the symbol rows; empty
    // for a name that is no C++ name.
    const QString& base(size_t symbol) const { return bases[symbol]; }
    const QString& whole(size_t symbol) const { return wholes[symbol]; }
    const QByteArray& text(size_t symbol) const { return texts[symbol]; }
    // The demangled text of a C++ name that a symbol row has, for the
    // annotations that name it; empty for any other name.
    QByteArray known(const QByteArray& name) const;

private:
    mutable std::once_flag made;
    mutable std::vector<QString> bases;
    mutable std::vector<QString> wholes;
    mutable std::vector<QByteArray> texts;
    // The index in those of each C++ name of a symbol row.
    mutable QHash<QByteArray, size_t> index;
};

#endif // DEMANGLEDSYMBOLS_H
