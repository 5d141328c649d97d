#ifndef HEXINPUTS_H
#define HEXINPUTS_H

#include <cstdint>
#include <optional>
#include <vector>

// The texts a hexadecimal number is typed as, and the value each stands for
// (none when it is refused). Each refusal is a text some other reading of hex
// once took: a sign or a space that a library's number parsing skips, a second
// prefix that a base-16 conversion after cutting the first one takes, a value
// that wraps. Every reader of a typed number must agree with this table.
struct HexInput
{
    const char* name;
    const char* text;
    std::optional<uint64_t> value;
};

inline std::vector<HexInput> hexInputs()
{
    const std::optional<uint64_t> refused;
    return {
        {"digits alone", "1139", 0x1139},
        {"0x prefix", "0x1139", 0x1139},
        {"0X prefix", "0X1139", 0x1139},
        {"digits of both cases", "0xDeadBeef", 0xdeadbeef},
        {"zero", "0", 0},
        {"sixteen digits", "ffffffffffffffff", ~uint64_t(0)},
        {"sixteen digits with leading zeros", "0x0000000000001139", 0x1139},
        {"empty", "", refused},
        {"prefix alone", "0x", refused},
        {"seventeen digits", "10000000000000000", refused},
        {"seventeen digits after 0x", "0x00000000000001139", refused},
        {"second prefix", "0x0x1139", refused},
        {"plus sign", "+1139", refused},
        {"minus sign", "-1139", refused},
        {"sign after the prefix", "0x+1139", refused},
        {"leading space", " 1139", refused},
        {"trailing space", "1139 ", refused},
        {"space after the prefix", "0x 1139", refused},
        {"not a hex digit", "11g9", refused},
        {"another script's digit", "11\u0663", refused},
        {"suffix", "1139h", refused},
    };
}

#endif // HEXINPUTS_H
