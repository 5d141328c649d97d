#include "rowformat.h"

#include <QByteArray>

#include <algorithm>

InstructionColumns instructionColumns(int addressDigits, int byteCharacters)
{
    const int address = RowColumns::gap;
    const int bytes = address + addressDigits + RowColumns::gap;
    const int text = bytes + byteCharacters + RowColumns::gap;
    return {address, bytes, text, text + RowColumns::textWidth + RowColumns::gap};
}

// Two digits a byte, a space between bytes; x86-64 instructions are at most
// fifteen bytes long.
int byteCharacters(int instructionBytes)
{
    return 3 * std::clamp(instructionBytes, 1, 15) - 1;
}

int annotationColumn(const InstructionColumns& columns, int textLength)
{
    // With 8 digits, 50 characters of text move the annotation from 116 to 126.
    return std::max(columns.annotation, columns.text + textLength + RowColumns::gap);
}

QString instructionBytesText(QByteArrayView opcodes)
{
    // Wraps the caller's bytes without copying them.
    const QByteArray bytes = QByteArray::fromRawData(opcodes.data(), opcodes.size());
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString instructionRowText(quint64 address, QByteArrayView opcodes, QByteArrayView code)
{
    const QString bytes = instructionBytesText(opcodes);
    return QLatin1Char('\t') + QString::number(address, 16) + QLatin1Char('\t') + bytes +
           QString(std::max(0, RowColumns::byteWidth - int(bytes.size())), QLatin1Char(' ')) + QLatin1Char('\t') +
           QString::fromUtf8(code.data(), code.size());
}
