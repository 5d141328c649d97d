#include "disassemblysearch.h"

#include <cstring>

namespace {

inline unsigned char lowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

inline unsigned char upperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c & ~0x20) : c;
}

bool restMatches(const char* text, const char* needle, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        if (lowerAscii(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(needle[i]))
            return false;
    }
    return true;
}

} // namespace

QByteArray foldedNeedle(const QString& text)
{
    QByteArray needle = text.toUtf8();
    for (char& c : needle)
        c = static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
    return needle;
}

// The rows are short (an instruction text is some thirty bytes), so the scan
// looks for the needle's first byte in either case and compares the rest only
// there; a first byte that is no letter is found with memchr.
bool containsFolded(const char* text, qsizetype size, const QByteArray& needle)
{
    const qsizetype length = needle.size();
    if (length == 0)
        return true;
    if (length > size)
        return false;
    const unsigned char first = static_cast<unsigned char>(needle.at(0));
    const unsigned char firstUpper = upperAscii(first);
    const char* rest = needle.constData() + 1;
    const char* last = text + (size - length);
    if (first == firstUpper) {
        for (const char* p = text; p <= last; ++p) {
            p = static_cast<const char*>(std::memchr(p, first, size_t(last - p) + 1));
            if (!p)
                return false;
            if (restMatches(p + 1, rest, length - 1))
                return true;
        }
        return false;
    }
    for (const char* p = text; p <= last; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c == first || c == firstUpper) && restMatches(p + 1, rest, length - 1))
            return true;
    }
    return false;
}
