#include "shownnames.h"

#include "demangling.h"

#include <atomic>

namespace {

std::atomic<bool> demangledChoice{true};

// Where a name's distance from its symbol starts ("+0x10", "-0x4"), or the
// name's end.
qsizetype distanceStart(const QByteArray& name)
{
    for (qsizetype at = name.size() - 1; at > 0; --at) {
        const char c = name.at(at);
        if ((c == '+' || c == '-') && name.mid(at + 1).startsWith("0x"))
            return at;
    }
    return name.size();
}

} // namespace

bool demangledNamesShown()
{
    return demangledChoice.load(std::memory_order_relaxed);
}

void setDemangledNamesShown(bool shown)
{
    demangledChoice.store(shown, std::memory_order_relaxed);
}

QString shownName(const QByteArray& name)
{
    if (demangledNamesShown() && name.startsWith("_Z")) {
        const QString readable = demangledName(name);
        if (!readable.isEmpty())
            return readable;
    }
    return QString::fromUtf8(name);
}

QByteArray demangledAnnotation(const QByteArray& annotation)
{
    return demangledAnnotation(annotation, {});
}

QByteArray demangledAnnotation(const QByteArray& annotation,
                               const std::function<QByteArray(const QByteArray& name)>& known)
{
    if (!annotation.startsWith("<_Z"))
        return QByteArray();
    const qsizetype close = annotation.indexOf('>');
    if (close < 0)
        return QByteArray();
    const QByteArray inside = annotation.mid(1, close - 1);
    const qsizetype distance = distanceStart(inside);
    const QByteArray name = inside.left(distance);
    QByteArray readable = known ? known(name) : QByteArray();
    if (readable.isEmpty())
        readable = demangledName(name).toUtf8();
    if (readable.isEmpty())
        return QByteArray();
    return '<' + readable + inside.mid(distance) + annotation.mid(close);
}

QString shownAnnotation(const QByteArray& annotation)
{
    if (demangledNamesShown()) {
        const QByteArray readable = demangledAnnotation(annotation);
        if (!readable.isEmpty())
            return QString::fromUtf8(readable);
    }
    return QString::fromUtf8(annotation);
}
