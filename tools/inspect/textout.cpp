#include "textout.h"

#include <cstdio>

namespace TextOut {

namespace {

bool needsEscape(unsigned char c)
{
    return c == '\\' || c < 0x20 || c == 0x7f;
}

} // namespace

void appendField(QByteArray* out, QByteArrayView text)
{
    qsizetype plain = 0;
    while (plain < text.size() && !needsEscape(static_cast<unsigned char>(text[plain])))
        ++plain;
    out->append(text.first(plain));
    for (qsizetype i = plain; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\')
            out->append("\\\\");
        else if (c == '\t')
            out->append("\\t");
        else if (c == '\n')
            out->append("\\n");
        else if (needsEscape(c))
            out->append("\\x" + QByteArray::number(c, 16).rightJustified(2, '0'));
        else
            out->append(char(c));
    }
}

QByteArray field(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    appendField(&out, text);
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
