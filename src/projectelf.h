/*
 * Adds an ElfData pointer to Project, null until setElfData() and never deleted here.
 */
#ifndef PROJECTELF_H
#define PROJECTELF_H

#include "project.h"

class ElfData;

class ProjectElf : public Project
{
public:
    void setElfData(ElfData* data);
    ElfData* getElfData();

private:
    ElfData* elfData = nullptr;
};

#endif // PROJECTELF_H
