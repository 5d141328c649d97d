#ifndef ELFHASH_H
#define ELFHASH_H

#include <memory>
#include <vector>

class ByteReader;
class ElfData;
class elfHash;
struct SectionTable;

// Reads the file's symbol hash tables (".gnu.hash" and ".hash"), with the
// dynamic symbols' names, without touching the model otherwise: it may run
// beside other readers of the model. Runs after the dynamic symbols have been
// stored; what lies outside the file is not read.
std::vector<std::unique_ptr<elfHash>> readHashTables(const ByteReader& file, const SectionTable& sections,
                                                     ElfData* data);
// Appends the tables to the model's hash list, in their order.
void storeHashTables(std::vector<std::unique_ptr<elfHash>> tables, ElfData* data);

#endif // ELFHASH_H
