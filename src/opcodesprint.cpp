#include "opcodesprint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The text being written: at most size - 1 characters land in the buffer, and
// length counts all of them, as vsnprintf's result does.
class Text
{
public:
    Text(char* buffer, size_t size) : out(buffer), room(size) {}

    void put(const char* text, size_t count)
    {
        if (length + 1 < room)
            std::memcpy(out + length, text, std::min(count, room - 1 - length));
        length += count;
    }

    void pad(size_t count)
    {
        if (length + 1 < room)
            std::memset(out + length, ' ', std::min(count, room - 1 - length));
        length += count;
    }

    void putHex(unsigned long value)
    {
        char digits[16];
        size_t first = sizeof digits;
        do {
            digits[--first] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        put(digits + first, sizeof digits - first);
    }

    void end()
    {
        if (room > 0)
            out[std::min(length, room - 1)] = '\0';
    }

    size_t written() const { return length; }

private:
    char* const out;
    const size_t room;
    size_t length = 0;
};

// A string in a field of width characters, right-aligned; a negative width
// aligns it left. glibc prints "(null)" for a null string: that is left to it.
bool putString(Text* text, const char* string, int width)
{
    if (!string)
        return false;
    const size_t count = std::strlen(string);
    const size_t field = width < 0 ? size_t(-static_cast<long>(width)) : size_t(width);
    const size_t padding = field > count ? field - count : 0;
    if (width >= 0)
        text->pad(padding);
    text->put(string, count);
    if (width < 0)
        text->pad(padding);
    return true;
}

} // namespace

bool formatPlainForm(char* buffer, size_t size, const char* format, va_list args, size_t* length)
{
    va_list own;
    va_copy(own, args);
    Text text(buffer, size);
    bool plain = true;
    for (const char* at = format; plain && *at != '\0'; ++at) {
        const char* directive = strchrnul(at, '%');
        text.put(at, size_t(directive - at));
        if (*directive == '\0')
            break;
        at = directive + 1;
        if (at[0] == 's') {
            plain = putString(&text, va_arg(own, const char*), 0);
        } else if (at[0] == '*' && at[1] == 's') {
            const int width = va_arg(own, int);
            plain = putString(&text, va_arg(own, const char*), width);
            ++at;
        } else if (at[0] == 'l' && at[1] == 'x') {
            text.putHex(va_arg(own, unsigned long));
            ++at;
        } else {
            plain = false;
        }
    }
    va_end(own);
    if (!plain)
        return false;
    text.end();
    *length = text.written();
    return true;
}
