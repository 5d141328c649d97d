/*
 * Turns one ELF symbol into seven lines of text in a dialog. The constructor builds the value
 * labels once, and setData overwrites their texts on each call, translating the packed type,
 * binding and visibility codes through small lookup tables first.
 */
#include "dialogelfsymbol.h"

#include "dialogelfframe.h"
#include "elfdata.h"

#include <QHash>

namespace {

using CodeNames = QHash<int, QString>;

// The name of a code, or the code in decimal when the table has none.
QString nameOf(const CodeNames& names, int code)
{
    return names.value(code, QString::number(code));
}

QString symbolType(unsigned char info)
{
    static const CodeNames names = {
        {0, QStringLiteral("NOTYPE")}, {1, QStringLiteral("OBJECT")}, {2, QStringLiteral("FUNC")},
        {3, QStringLiteral("SECTION")}, {4, QStringLiteral("FILE")},  {5, QStringLiteral("COMMON")},
        {6, QStringLiteral("TLS")},    {10, QStringLiteral("GNU_IFUNC")},
    };
    // The low four bits hold the type: 0x12 gives 2, "FUNC", while an unlisted 13 shows as "13".
    return nameOf(names, info & 0xf);
}

QString symbolBind(unsigned char info)
{
    static const CodeNames names = {
        {0, QStringLiteral("LOCAL")}, {1, QStringLiteral("GLOBAL")}, {2, QStringLiteral("WEAK")},
        {10, QStringLiteral("GNU_UNIQUE")},
    };
    // The high four bits hold the binding: 0x12 gives 1, "GLOBAL".
    return nameOf(names, info >> 4);
}

QString symbolVisibility(unsigned char other)
{
    static const CodeNames names = {
        {0, QStringLiteral("DEFAULT")}, {1, QStringLiteral("INTERNAL")},
        {2, QStringLiteral("HIDDEN")}, {3, QStringLiteral("PROTECTED")},
    };
    // Masking to two bits leaves 0 to 3, all in the table.
    return nameOf(names, other & 0x3);
}

} // namespace

DialogElfSymbol::DialogElfSymbol()
{
    // The order must match the indexes setData writes to.
    const QStringList captions = {
        QStringLiteral("Name: "), QStringLiteral("Value: "),      QStringLiteral("Size: "),
        QStringLiteral("Type: "), QStringLiteral("Bind: "),       QStringLiteral("Visibility: "),
        QStringLiteral("Section index: "),
    };
    values = buildDetailFrame(this, QStringLiteral("ELF Symbol"), QSize(350, 250), captions, false);
}

DialogElfSymbol::~DialogElfSymbol()
{
    qDeleteAll(values);
}

// The symbol must not be null; its pointer is not stored.
void DialogElfSymbol::setData(elfSymbol* symbol)
{
    values[0]->setText(QString::fromUtf8(symbol->name));
    values[1]->setText(hexValue(symbol->st_value));
    values[2]->setText(hexValue(symbol->st_size));
    values[3]->setText(symbolType(symbol->st_info));
    values[4]->setText(symbolBind(symbol->st_info));
    values[5]->setText(symbolVisibility(symbol->st_other));
    values[6]->setText(hexValue(symbol->st_shndx));
}
