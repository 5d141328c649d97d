#ifndef HEXNUMBER_H
#define HEXNUMBER_H

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// The one way a hexadecimal number is written to the user and read back from
// them, in go-to, the references and the command-line tool, so that a text one
// of them takes is taken by all.
namespace HexNumber {

// "0x" and lower-case digits without leading zeros, as objdump writes an
// address: "0x401136", "0x0".
QString format(uint64_t value);

// One to sixteen hexadecimal digits of either case, after an optional "0x" or
// "0X"; nothing else, no sign, no space and no second prefix. The caller trims
// what the user typed around the whole input, if it wants to.
std::optional<uint64_t> parse(QStringView text);

} // namespace HexNumber

#endif // HEXNUMBER_H
