/*
 * Stores and returns the ElfData pointer; replacing it frees nothing.
 */
#include "projectelf.h"

void ProjectElf::setElfData(ElfData* data)
{
    elfData = data;
}

ElfData* ProjectElf::getElfData()
{
    return elfData;
}
