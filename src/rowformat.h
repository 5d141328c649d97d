#ifndef ROWFORMAT_H
#define ROWFORMAT_H

#include <QByteArrayView>
#include <QString>

// How an instruction row reads: the one place that sets its columns, for the
// row text (the copy, the accessible text) and for the delegate that paints
// the parts at fixed character columns.
namespace RowColumns {
// The bytes of an instruction, padded to this many characters: fifteen bytes
// take 44, so the instruction text always starts at the same column.
const int byteWidth = 60;
// Characters before the address and between painted columns.
const int gap = 2;
// The gutter of jump arrows left of the rows, in character widths: a lane of
// one character for each but the outermost, which keeps the arrows off its edge.
const int jumpGutter = 10;
// The instruction text's share of the row: most texts are shorter, so that
// the annotations after them line up; a longer text pushes its own on.
const int textWidth = 40;
} // namespace RowColumns

// Where each painted part of an instruction row starts, in characters from the
// row's left edge, for addresses of addressDigits hexadecimal digits and a
// bytes column of byteCharacters (by default as wide as the copy pads it).
struct InstructionColumns
{
    int address;
    int bytes;
    int text;
    int annotation;
};
InstructionColumns instructionColumns(int addressDigits, int byteCharacters = RowColumns::byteWidth);
// The characters the bytes of an instruction of that many bytes take, at
// least those of one byte and at most those of the longest instruction.
int byteCharacters(int instructionBytes);
// Where the annotation of a row whose text is textLength characters long starts.
int annotationColumn(const InstructionColumns& columns, int textLength);

// The bytes as two upper-case hexadecimal digits each, one space apart.
QString instructionBytesText(QByteArrayView opcodes);

// One instruction as a list row: tab, address in lower-case hexadecimal, tab,
// bytes padded to RowColumns::byteWidth, tab, instruction text.
QString instructionRowText(quint64 address, QByteArrayView opcodes, QByteArrayView code);

#endif // ROWFORMAT_H
