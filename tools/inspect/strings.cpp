#include "strings.h"

#include "elfdata.h"
#include "stringfinder.h"

#include <cstdio>

void printStrings(ElfData* data, FieldEscape escape)
{
    const FileStrings* strings = data->getStrings();
    if (!strings)
        return;
    QByteArray lines;
    for (size_t i = 0; i < strings->count(); ++i) {
        const uint64_t address = strings->address(i);
        lines += QByteArray::number(qulonglong(strings->at(i).offset), 16) + '\t' + escape(strings->sectionName(i))
                 + '\t' + (address ? QByteArray::number(qulonglong(address), 16) : QByteArray()) + '\t'
                 + escape(strings->text(i).toByteArray()) + '\n';
        // Written in pieces, so that a big file's list is never held whole.
        if (lines.size() > (1 << 16)) {
            std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
            lines.clear();
        }
    }
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
}
