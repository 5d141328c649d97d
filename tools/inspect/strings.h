#ifndef INSPECT_STRINGS_H
#define INSPECT_STRINGS_H

#include <QByteArray>

class ElfData;

// One field's text on a line of the output, escaped.
using FieldEscape = QByteArray (*)(const QByteArray& text);

// The file's strings: OFFSET<TAB>SECTION<TAB>ADDRESS<TAB>TEXT per string, the
// offset and address in hexadecimal (no address for a section that is not
// loaded), the section's name and the text escaped.
void printStrings(ElfData* data, FieldEscape escape);

#endif // INSPECT_STRINGS_H
