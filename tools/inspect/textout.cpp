#include "textout.h"

#include <cstdio>

namespace TextOut {

QByteArray field(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7f)
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += byte;
    }
    return out;
}

QByteArray jsonString(const QByteArray& text)
{
    bool plain = true;
    for (const char byte : text)
        plain = plain && static_cast<unsigned char>(byte) >= 0x20 && static_cast<unsigned char>(byte) < 0x80
                && byte != '"' && byte != '\\';
    if (plain)
        return '"' + text + '"';
    const QByteArray utf8 = QString::fromUtf8(text).toUtf8();
    QByteArray out = "\"";
    out.reserve(utf8.size() + 8);
    for (const char byte : utf8) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\')
            out += '\\' + QByteArray(1, byte);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20)
            out += "\\u00" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += byte;
    }
    return out + '"';
}

QByteArray jsonObject(const QList<QPair<const char*, QByteArray>>& members)
{
    QByteArray out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1)
            out += ',';
        out += '"' + QByteArray(key) + "\":" + value;
    }
    return out + '}';
}

void write(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace TextOut
