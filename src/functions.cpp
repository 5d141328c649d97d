#include "functions.h"

QByteArray cutByteArray(QByteArray bytes)
{
    qsizetype zeros = 0;
    while (zeros < bytes.size() && bytes.at(zeros) == 0)
        ++zeros;
    return bytes.mid(zeros);
}

// A failed parse (empty text, a non-digit, a value beyond the signed 32-bit range)
// gives 0, like a real zero.
int hexToInt(QByteArray text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok ? value : 0;
}

QString printHex(QByteArray text)
{
    return QString::fromUtf8(QByteArray("0x") + text);
}

QString printPrettyHex(QString text)
{
    QString grouped;
    grouped.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 1; i <= text.size(); ++i) {
        grouped.append(text.at(i - 1));
        if (i < text.size() && i % 2 == 0)
            grouped.append(QLatin1Char(' '));
    }
    return grouped;
}
