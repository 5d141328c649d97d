#ifndef FUNCTIONS_H
#define FUNCTIONS_H

#include <QByteArray>
#include <QString>

QByteArray cutByteArray(QByteArray bytes);
int hexToInt(QByteArray text);
// The whole value that value bytes hold (their last eight bytes), for the reader's
// own arithmetic, where hexToInt's signed 32-bit range would cut offsets and sizes.
unsigned long long valueOfBytes(const QByteArray& valueBytes);
QString printHex(QByteArray text);
QString printPrettyHex(QString text);

#endif // FUNCTIONS_H
