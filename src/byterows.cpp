#include "byterows.h"

#include <algorithm>

namespace {

const char digitsOf[] = "0123456789abcdef";

void appendHexByte(QByteArray* out, unsigned char c)
{
    out->append(digitsOf[c >> 4]);
    out->append(digitsOf[c & 0xf]);
}

} // namespace

int offsetDigits(uint64_t size)
{
    int digits = 1;
    for (uint64_t last = size > 0 ? size - 1 : 0; last >= 16; last >>= 4)
        ++digits;
    return std::max(digits, 8);
}

QByteArray byteRowText(const ByteReader& file, uint64_t rowOffset, uint64_t first, uint64_t end, int digits)
{
    QByteArray line = QByteArray::number(qulonglong(rowOffset), 16).rightJustified(digits, '0');
    line += "  ";
    QByteArray characters;
    for (uint64_t i = 0; i < bytesPerRow; ++i) {
        const uint64_t at = rowOffset + i;
        uint8_t c = 0;
        const bool shown = at >= first && at < end && file.u8(at, &c);
        if (shown)
            appendHexByte(&line, c);
        else
            line += "  ";
        line += i == 7 ? "  " : " ";
        characters += shown ? (printableByte(c) ? char(c) : '.') : ' ';
    }
    line += ' ';
    line += '|';
    line += characters;
    line += '|';
    return line;
}

QByteArray bytesAsHex(const unsigned char* bytes, uint64_t count)
{
    QByteArray out;
    out.reserve(qsizetype(count * 3));
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        appendHexByte(&out, bytes[i]);
    }
    return out;
}

QByteArray bytesAsText(const unsigned char* bytes, uint64_t count)
{
    QByteArray out;
    out.reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i)
        out += printableByte(bytes[i]) ? char(bytes[i]) : '.';
    return out;
}

QByteArray bytesAsCArray(const unsigned char* bytes, uint64_t count)
{
    QByteArray out = "unsigned char bytes[" + QByteArray::number(qulonglong(count)) + "] = {";
    for (uint64_t i = 0; i < count; ++i) {
        out += i % 12 == 0 ? "\n    " : " ";
        out += "0x";
        appendHexByte(&out, bytes[i]);
        if (i + 1 < count)
            out += ',';
    }
    out += "\n};\n";
    return out;
}
