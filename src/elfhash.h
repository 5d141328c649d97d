#ifndef ELFHASH_H
#define ELFHASH_H

class ElfData;

// Reads the file's symbol hash tables (".gnu.hash" and ".hash") into the model's
// hash list, with the dynamic symbols' names. Runs after the section headers and
// the dynamic symbols have been stored; what lies outside the file is not read.
void getHashTables(const char* bytes, unsigned long size, ElfData* data);

#endif // ELFHASH_H
