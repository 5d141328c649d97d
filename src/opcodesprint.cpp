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

    void putCharacter(char character)
    {
        if (length + 1 < room)
            out[length] = character;
        ++length;
    }

    // Only what can land is walked: a field as wide as an int is not.
    void pad(size_t count)
    {
        const size_t landing = std::min(count, room);
        for (size_t i = 0; i < landing; ++i)
            putCharacter(' ');
        length += count - landing;
    }

    // Characters a format or a string of a few holds, one at a time.
    void putShort(const char* text, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            putCharacter(text[i]);
    }

    // A string of a few characters, in one walk.
    void putUntilEnd(const char* text)
    {
        for (; *text != '\0'; ++text)
            putCharacter(*text);
    }

    void putHex(unsigned long value)
    {
        char digits[16];
        size_t first = sizeof digits;
        do {
            digits[--first] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        putShort(digits + first, sizeof digits - first);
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
// aligns it left. A null string prints as glibc prints it, "(null)". The
// strings are a few characters long, which a loop copies sooner than the
// calls to measure and copy them would.
void putString(Text* text, const char* string, int width)
{
    if (!string)
        string = "(null)";
    if (width == 0) {
        text->putUntilEnd(string);
        return;
    }
    size_t count = 0;
    while (string[count] != '\0')
        ++count;
    const size_t field = width < 0 ? size_t(-static_cast<long>(width)) : size_t(width);
    const size_t padding = field > count ? field - count : 0;
    if (width >= 0)
        text->pad(padding);
    text->putShort(string, count);
    if (width < 0)
        text->pad(padding);
}

// Walks a format of literal text and %s, %*s and %lx directives; false at
// the first directive of another kind.
bool formatWalking(Text* text, const char* format, va_list args)
{
    for (const char* at = format; *at != '\0'; ++at) {
        const char* directive = strchrnul(at, '%');
        text->putShort(at, size_t(directive - at));
        if (*directive == '\0')
            break;
        at = directive + 1;
        if (at[0] == 's') {
            putString(text, va_arg(args, const char*), 0);
        } else if (at[0] == '*' && at[1] == 's') {
            const int width = va_arg(args, int);
            putString(text, va_arg(args, const char*), width);
            ++at;
        } else if (at[0] == 'l' && at[1] == 'x') {
            text->putHex(va_arg(args, unsigned long));
            ++at;
        } else {
            return false;
        }
    }
    return true;
}

// "%s%*s" and "0x%lx", told apart a character at a time.
bool isFieldForm(const char* f)
{
    return f[0] == '%' && f[1] == 's' && f[2] == '%' && f[3] == '*' && f[4] == 's' && f[5] == '\0';
}

bool isHexForm(const char* f)
{
    return f[0] == '0' && f[1] == 'x' && f[2] == '%' && f[3] == 'l' && f[4] == 'x' && f[5] == '\0';
}

// The library's three forms of nearly every call, a mnemonic in its field, an
// immediate and an operand's separator, are told by their characters, so that
// the walk over the format is left to the others. Each takes its arguments
// and always succeeds; false, with args untouched, for any other form.
bool formatCommon(Text* text, const char* format, va_list args)
{
    if (isFieldForm(format)) {
        const char* mnemonic = va_arg(args, const char*);
        const int width = va_arg(args, int);
        putString(text, mnemonic, 0);
        putString(text, va_arg(args, const char*), width);
        return true;
    }
    if (isHexForm(format)) {
        text->putCharacter('0');
        text->putCharacter('x');
        text->putHex(va_arg(args, unsigned long));
        return true;
    }
    if (format[0] != '%' && format[0] != '\0' && format[1] == '\0') {
        text->putCharacter(format[0]);
        return true;
    }
    return false;
}

} // namespace

// The common forms read args itself: a copy of it, as the walk needs, would
// be read back from the caller's just written one at a stall of the store
// buffer, paid on every instruction. The walk may stop at a directive
// of another kind after taking arguments, so it takes them from a copy.
bool formatPlainForm(char* buffer, size_t size, const char* format, va_list args, size_t* length)
{
    Text text(buffer, size);
    if (!formatCommon(&text, format, args)) {
        va_list own;
        va_copy(own, args);
        const bool plain = formatWalking(&text, format, own);
        va_end(own);
        if (!plain)
            return false;
    }
    text.end();
    *length = text.written();
    return true;
}
