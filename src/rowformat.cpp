/*
 * Computes the character columns of an instruction row and builds its plain text, both from the
 * widths in RowColumns.
 */
#include "rowformat.h"

#include <QByteArray>

#include <algorithm>

// Each column adds the width before it: 8 digits give 2, 12, 74 and 116.
InstructionColumns instructionColumns(int addressDigits)
{
    const int address = RowColumns::gap;
    const int bytes = address + addressDigits + RowColumns::gap;
    const int text = bytes + RowColumns::byteWidth + RowColumns::gap;
    return {address, bytes, text, text + RowColumns::textWidth + RowColumns::gap};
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
