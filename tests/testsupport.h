#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QByteArray>
#include <QFile>
#include <QString>

// Path of a fixture compiled for the tests (pie, nopie, static, stripped,
// object.o, libshared.so, libhashboth.so, libhashsysv.so, and names.o with
// C++ names).
inline QString fixturePath(const QString& name)
{
    return QStringLiteral(QUARNEL_FIXTURE_DIR "/") + name;
}

inline QByteArray readFixture(const QString& name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

#endif // TESTSUPPORT_H
