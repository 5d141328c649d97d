#include "dialogelfident.h"

#include "dialogelfframe.h"
#include "elfdata.h"

namespace {

// The signature's bytes in hex, then as text with a dot for each byte that has
// no printable form: "7f 45 4c 46 (.ELF)". The 0x7F byte alone would show as an
// empty box.
QString printableSignature(const QByteArray& signature)
{
    QString text;
    for (char byte : signature)
        text += byte >= 0x20 && byte < 0x7f ? QLatin1Char(byte) : QLatin1Char('.');
    return QString::fromLatin1(signature.toHex(' ')) + QStringLiteral(" (") + text + QLatin1Char(')');
}

} // namespace

DialogElfIdent::DialogElfIdent(ElfData* model)
{
    const QStringList captions = {
        QStringLiteral("Signature: "), QStringLiteral("Architecture: "), QStringLiteral("Endianness: "),
        QStringLiteral("Version: "),   QStringLiteral("ABI: "),          QStringLiteral("Version ABI: "),
    };
    const QList<QLabel*> values =
        buildDetailFrame(this, QStringLiteral("ELF Identification"), QSize(300, 150), captions, true);

    const elfIdent* ident = model->getIdentification();
    // The names come from the identification bytes as the file has them.
    const auto byteOf = [](const QByteArray& field) { return field.isEmpty() ? 0u : uint32_t(uint8_t(field.at(0))); };
    const QByteArray signature = ident->ei_mag[0] + ident->ei_mag[1] + ident->ei_mag[2] + ident->ei_mag[3];
    values[0]->setText(printableSignature(signature));
    values[1]->setText(namedValue(model->mapArchitecture(byteOf(ident->ei_class)), ident->ei_class));
    values[2]->setText(namedValue(model->mapEndianess(byteOf(ident->ei_data)), ident->ei_data));
    values[3]->setText(bareValue(ident->ei_version));
    values[4]->setText(namedValue(model->mapABI(byteOf(ident->ei_osabi)), ident->ei_osabi));
    values[5]->setText(bareValue(ident->ei_abiversion));
}

DialogElfIdent::~DialogElfIdent() = default;
