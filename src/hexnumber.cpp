#include "hexnumber.h"

namespace {

const int maximumDigits = 16; // a 64-bit value

int digitValue(QChar c)
{
    const char16_t code = c.unicode();
    if (code >= u'0' && code <= u'9')
        return code - u'0';
    if (code >= u'a' && code <= u'f')
        return code - u'a' + 10;
    if (code >= u'A' && code <= u'F')
        return code - u'A' + 10;
    return -1;
}

} // namespace

namespace HexNumber {

QString format(uint64_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

std::optional<uint64_t> parse(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (digits.isEmpty() || digits.size() > maximumDigits)
        return std::nullopt;
    uint64_t value = 0;
    for (QChar c : digits) {
        const int digit = digitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | uint64_t(digit);
    }
    return value;
}

} // namespace HexNumber
