#ifndef ELFHASH_H
#define ELFHASH_H

class ByteReader;
class ElfData;
struct SectionTable;

// Reads the file's symbol hash tables (".gnu.hash" and ".hash") into the model's
// hash list, with the dynamic symbols' names. Runs after the dynamic symbols have
// been stored; what lies outside the file is not read.
void getHashTables(const ByteReader& file, const SectionTable& sections, ElfData* data);

#endif // ELFHASH_H
