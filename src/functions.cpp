/*
 * Turns raw bytes and hex text into numbers and formats hex text for display, each function
 * working from its argument alone.
 */
#include "functions.h"

// Drops leading zero bytes; input of only zeros comes back empty.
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

unsigned long long valueOfBytes(const QByteArray& valueBytes)
{
    unsigned long long value = 0;
    // The first byte is the most significant: 01 02 gives 0x102; empty input gives 0.
    for (qsizetype i = qMax<qsizetype>(0, valueBytes.size() - 8); i < valueBytes.size(); ++i)
        value = (value << 8) | static_cast<unsigned char>(valueBytes.at(i));
    return value;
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
        // The size check prevents a trailing space: "7f45" becomes "7f 45".
        if (i < text.size() && i % 2 == 0)
            grouped.append(QLatin1Char(' '));
    }
    return grouped;
}
