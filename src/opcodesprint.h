#ifndef OPCODESPRINT_H
#define OPCODESPRINT_H

#include <cstdarg>
#include <cstddef>

// The opcodes library formats the pieces of every instruction it prints with
// vsnprintf and sprintf, three calls an instruction on average, and glibc's
// set-up for each costs more than the formatting. The library is linked from
// its static archive with those calls wrapped (the linker's --wrap), so that
// the few plain forms it uses are formatted here (src/opcodeswrap.cpp) and
// every other goes to glibc.

// Formats as vsnprintf does when format holds nothing but literal text and
// the directives %s, %*s and %lx; the count that the whole text needs goes to
// *length. False, with nothing promised of the buffer and args untouched, for
// any other format; once it is true, args has been read.
bool formatPlainForm(char* buffer, size_t size, const char* format, va_list args, size_t* length);

#endif // OPCODESPRINT_H
