#include "symbolnames.h"

#include <cxxabi.h>

#include <cstdlib>

QString demangledName(const QByteArray& name)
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

QString nameToolTip(const QByteArray& name)
{
    const QString shown = QString::fromUtf8(name);
    const QString readable = demangledName(name);
    return readable.isEmpty() ? shown : shown + QLatin1Char('\n') + readable;
}

NameItem::NameItem(const QByteArray& shownName) : name(shownName) {}

QVariant NameItem::data(int column, int role) const
{
    if (column != 0)
        return QTreeWidgetItem::data(column, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromUtf8(name);
    case Qt::ToolTipRole:
        return nameToolTip(text(0).toUtf8());
    default:
        return QTreeWidgetItem::data(column, role);
    }
}
