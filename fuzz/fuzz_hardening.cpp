// Arbitrary bytes through the readers of the dynamic section and the notes, as
// the hardening summary runs them: the program and section headers decoded
// from the bytes, then each reader on them; then the whole summary as the
// companion tool reads it, without the code. Any crash, sanitizer report, leak
// or hang is a finding.

#include "elfdata.h"
#include "elfdynamic.h"
#include "elfnotes.h"
#include "elftables.h"
#include "parsingelf.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const ElfTables tables = readElfTables(image);
    SectionTable sections;
    sections.headers = tables.sections;
    sections.names = tables.names;
    const ByteReader file(image.constData(), uint64_t(image.size()));
    const DynamicSection dynamic = readDynamicSection(file, tables.programs, sections);
    const ElfNotes notes = readNotes(file, tables.programs, sections);
    x86IsaLevels(notes.property.isaNeeded);
    // All the strings together hold no more bytes than the file: more would be
    // a string budget that does not hold.
    uint64_t kept = 0;
    for (const auto* strings : {&dynamic.needed, &dynamic.soname, &dynamic.rpath, &dynamic.runpath})
        for (const DynamicString& string : *strings)
            kept += uint64_t(string.text.size());
    if (kept > size)
        std::abort();
    ElfData data;
    elfHardeningOnly(image.constData(), static_cast<unsigned long>(image.size()), &data);
    return 0;
}
