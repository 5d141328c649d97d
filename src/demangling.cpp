#include "demangling.h"

#include <cxxabi.h>

#include <cstdlib>

namespace {

QString demangledWhole(const QByteArray& name)
{
    // Every mangled C++ name begins so; anything else is shown as it is, and
    // the runtime is not asked to parse names it would only refuse.
    if (!name.startsWith("_Z"))
        return QString();
    // A name may be a view into the file that does not end at a NUL; the
    // runtime reads up to one, so it gets a terminated copy.
    const QByteArray terminated(name.constData(), name.size());
    int status = 0;
    char* readable = abi::__cxa_demangle(terminated.constData(), nullptr, nullptr, &status);
    QString result;
    if (status == 0 && readable)
        result = QString::fromUtf8(readable);
    std::free(readable);
    return result;
}

// The parameter list is the last parenthesised group at the outer level; a
// const or a reference qualifier may follow it.
QString withoutParameters(const QString& whole)
{
    if (!whole.endsWith(QLatin1Char(')')) && !whole.contains(QLatin1String(") ")))
        return whole;
    int depth = 0;
    for (qsizetype i = whole.size() - 1; i >= 0; --i) {
        const QChar c = whole.at(i);
        if (c == QLatin1Char(')')) {
            ++depth;
        } else if (c == QLatin1Char('(')) {
            if (--depth == 0)
                return whole.left(i);
        }
    }
    return whole;
}

} // namespace

QString demangledName(const QByteArray& name)
{
    const qsizetype at = name.indexOf('@');
    if (at <= 0)
        return demangledWhole(name);
    const QString base = demangledWhole(name.left(at));
    return base.isEmpty() ? QString() : base + QString::fromUtf8(name.mid(at));
}

QString demangledBaseName(const QByteArray& name)
{
    return demangledForms(name).base;
}

DemangledForms demangledForms(const QByteArray& name)
{
    const qsizetype at = name.indexOf('@');
    const QString whole = demangledWhole(at > 0 ? name.left(at) : name);
    if (whole.isEmpty())
        return {};
    return {at > 0 ? whole + QString::fromUtf8(name.mid(at)) : whole, withoutParameters(whole)};
}

QString nameToolTip(const QByteArray& name)
{
    const QString shown = QString::fromUtf8(name);
    const QString readable = demangledName(name);
    return readable.isEmpty() ? shown : shown + QLatin1Char('\n') + readable;
}
