#ifndef PROCSTATUS_H
#define PROCSTATUS_H

#include <QByteArray>
#include <QFile>

// A field of /proc/self/status in KiB (VmHWM: peak resident set so far; VmRSS:
// resident set now), or -1 when it cannot be read.
inline double statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

// Starts the peak resident set (VmHWM) afresh from the resident set now.
inline bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

#endif // PROCSTATUS_H
