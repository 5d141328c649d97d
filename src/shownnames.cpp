#include "shownnames.h"

#include "demangling.h"

#include <QList>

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

namespace {

// A place, "NAME" or "NAME+0xN", with NAME demangled; empty when it is no C++ name.
QByteArray demangledPlace(const QByteArray& place, const std::function<QByteArray(const QByteArray& name)>& known)
{
    if (!place.startsWith("_Z"))
        return QByteArray();
    const qsizetype distance = distanceStart(place);
    const QByteArray name = place.left(distance);
    QByteArray readable = known ? known(name) : QByteArray();
    if (readable.isEmpty())
        readable = demangledName(name).toUtf8();
    return readable.isEmpty() ? QByteArray() : readable + place.mid(distance);
}

} // namespace

// "<PLACE>", then for each relocation "  TYPE SYMBOL-0xN": the place and each
// relocation's symbol are demangled.
QByteArray demangledAnnotation(const QByteArray& annotation,
                               const std::function<QByteArray(const QByteArray& name)>& known)
{
    if (!annotation.contains("_Z"))
        return QByteArray();
    bool changed = false;
    QByteArray result;
    qsizetype rest = 0;
    if (annotation.startsWith('<')) {
        const qsizetype close = annotation.indexOf('>');
        if (close < 0)
            return QByteArray();
        const QByteArray readable = demangledPlace(annotation.mid(1, close - 1), known);
        changed = !readable.isEmpty();
        result = changed ? '<' + readable + '>' : annotation.left(close + 1);
        rest = close + 1;
    }
    QList<QByteArray> relocations = annotation.mid(rest).split(' ');
    // Words: "", "", TYPE, SYMBOL, "", "", TYPE, SYMBOL...; a symbol follows its type.
    for (qsizetype i = 1; i < relocations.size(); ++i) {
        if (!relocations[i - 1].startsWith("R_"))
            continue;
        const QByteArray readable = demangledPlace(relocations[i], known);
        if (!readable.isEmpty()) {
            relocations[i] = readable;
            changed = true;
        }
    }
    return changed ? result + relocations.join(' ') : QByteArray();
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
