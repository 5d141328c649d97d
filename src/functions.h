#ifndef FUNCTIONS_H
#define FUNCTIONS_H

#include <QByteArray>
#include <QString>

QByteArray cutByteArray(QByteArray bytes);
int hexToInt(QByteArray text);
QString printHex(QByteArray text);
QString printPrettyHex(QString text);

#endif // FUNCTIONS_H
