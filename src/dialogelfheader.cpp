#include "dialogelfheader.h"

#include "dialogelfframe.h"
#include "elfdata.h"
#include "elffile.h"

DialogElfHeader::DialogElfHeader(ElfData* model)
{
    const QStringList captions = {
        QStringLiteral("Type: "),
        QStringLiteral("Machine: "),
        QStringLiteral("Version: "),
        QStringLiteral("Entry address: "),
        QStringLiteral("Program Header offset: "),
        QStringLiteral("Section Header Offset: "),
        QStringLiteral("Flags: "),
        QStringLiteral("ELF Header size: "),
        QStringLiteral("Program entry size: "),
        QStringLiteral("Number of program entry: "),
        QStringLiteral("Section Header size: "),
        QStringLiteral("Number of section entry: "),
        QStringLiteral("Section string index: "),
    };
    const QList<QLabel*> values = buildDetailFrame(this, QStringLiteral("ELF Header"), QSize(350, 250), captions, true);

    const elfHdr* header = model->getHeader();
    const ElfFile* file = model->file();
    values[0]->setText(namedValue(model->mapTypeElf(file ? file->header().e_type : ET_NONE), header->e_type));
    values[1]->setText(namedValue(model->mapMachineType(file ? file->header().e_machine : EM_NONE), header->e_machine));
    const QByteArray hexFields[] = {
        header->e_version,   header->e_entry, header->e_phoff,       header->e_shoff,
        header->e_flags,     header->e_ehsize, header->e_phentsize,  header->e_phnum,
        header->e_shentsize, header->e_shnum, header->e_shstrndx,
    };
    int row = 2;
    for (const QByteArray& field : hexFields)
        values[row++]->setText(hexValue(field));
}

DialogElfHeader::~DialogElfHeader() = default;
