/*
 * Builds the frame with empty value labels once, then setData overwrites their texts for each
 * program header shown. The fields must stay in caption order, as only their position links the
 * two.
 */
#include "dialogelfprogram.h"

#include "dialogelfframe.h"
#include "elfdata.h"

DialogElfProgram::DialogElfProgram()
{
    const QStringList captions = {
        QStringLiteral("Program type: "),     QStringLiteral("Flags: "),
        QStringLiteral("Offset: "),           QStringLiteral("Virtual Address: "),
        QStringLiteral("Physical Address: "), QStringLiteral("Program size: "),
        QStringLiteral("Memory size: "),      QStringLiteral("Align: "),
    };
    values = buildDetailFrame(this, QStringLiteral("ELF Program"), QSize(350, 250), captions, false);
}

DialogElfProgram::~DialogElfProgram()
{
    // Runs before the base destructor deletes the remaining children; each label deleted here
    // leaves its parent first, so none is deleted twice.
    qDeleteAll(values);
}

void DialogElfProgram::setData(elfProgram* program)
{
    const QByteArray fields[] = {
        program->p_type,  program->p_flags,  program->p_offset, program->p_vaddr,
        program->p_paddr, program->p_filesz, program->p_memsz,  program->p_align,
    };
    int row = 0;
    for (const QByteArray& field : fields)
        values[row++]->setText(hexValue(field));
}
