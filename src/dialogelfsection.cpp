/*
 * Keeps one frame of ten value labels and rewrites them all on each setData call, so nothing of
 * the section shown before remains. The section is read during the call and its pointer is not
 * stored.
 */
#include "dialogelfsection.h"

#include "dialogelfframe.h"
#include "elfdata.h"

DialogElfSection::DialogElfSection()
{
    const QStringList captions = {
        QStringLiteral("Section name: "), QStringLiteral("Type: "),           QStringLiteral("Flags: "),
        QStringLiteral("Address: "),      QStringLiteral("Offset: "),         QStringLiteral("Section size: "),
        QStringLiteral("Link: "),         QStringLiteral("Info: "),           QStringLiteral("Address Align: "),
        QStringLiteral("Entry size: "),
    };
    values = buildDetailFrame(this, QStringLiteral("ELF Section"), QSize(350, 250), captions, false);
}

DialogElfSection::~DialogElfSection()
{
    qDeleteAll(values);
}

// The section must not be null. The name is shown as text, the flags as bare digits and the other
// fields with the hex prefix.
void DialogElfSection::setData(elfSection* section)
{
    values[0]->setText(QString::fromUtf8(section->name));
    values[1]->setText(hexValue(section->sh_type));
    // The flags read as a bit set, without the prefix.
    values[2]->setText(bareValue(section->sh_flags));
    const QByteArray hexFields[] = {
        section->sh_addr, section->sh_offset,    section->sh_size,    section->sh_link,
        section->sh_info, section->sh_addralign, section->sh_entsize,
    };
    // Name, type and flags hold rows 0 to 2, so the seven fields left fill rows 3 to 9, in caption
    // order.
    int row = 3;
    for (const QByteArray& field : hexFields)
        values[row++]->setText(hexValue(field));
}
