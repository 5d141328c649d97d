#include "opcodesprint.h"

#include <cstdio>

// Linked only with the opcodes library's archive and the linker's --wrap of
// these three functions: the library's calls come here, the plain forms are
// formatted by formatPlainForm, and glibc's own (__real_) take every other.
extern "C" {

int __real_vsnprintf(char* buffer, size_t size, const char* format, va_list args);

int __wrap_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    size_t length = 0;
    if (formatPlainForm(buffer, size, format, args, &length))
        return int(length);
    return __real_vsnprintf(buffer, size, format, args);
}

int __wrap_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = __wrap_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

// sprintf has no bound: the caller's buffer is as large as the text.
int __wrap_sprintf(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = 0;
    const int result = formatPlainForm(buffer, size_t(-1), format, args, &length)
                           ? int(length)
                           : std::vsprintf(buffer, format, args);
    va_end(args);
    return result;
}

} // extern "C"
