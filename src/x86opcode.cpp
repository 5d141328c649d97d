#include "x86opcode.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool isLegacyPrefix(unsigned char byte)
{
    switch (byte) {
    case 0x66: case 0x67: case 0xf0: case 0xf2: case 0xf3:
    case 0x26: case 0x2e: case 0x36: case 0x3e: case 0x64: case 0x65:
        return true;
    default:
        return false;
    }
}

// The index of the first byte after the prefixes, with the mandatory prefix
// the last of 0x66, 0xf3 and 0xf2 gives.
size_t skipPrefixes(const unsigned char* bytes, size_t size, int* pp)
{
    size_t i = 0;
    for (; i < size && (isLegacyPrefix(bytes[i]) || (bytes[i] & 0xf0) == 0x40); ++i) {
        if (bytes[i] == 0x66 && *pp == 0)
            *pp = 1;
        else if (bytes[i] == 0xf3)
            *pp = 2;
        else if (bytes[i] == 0xf2)
            *pp = 3;
    }
    return i;
}

} // namespace

X86Opcode opcodeOf(const unsigned char* bytes, size_t size)
{
    X86Opcode op;
    size_t i = skipPrefixes(bytes, size, &op.pp);
    const auto at = [&](size_t k) -> unsigned char { return k < size ? bytes[k] : 0; };
    const unsigned char first = at(i);
    if (first == 0xc5) {
        op.vex = true;
        op.map = 1;
        op.pp = at(i + 1) & 3;
        i += 2;
    } else if (first == 0xc4 || first == 0x62) {
        op.vex = first == 0xc4;
        op.evex = first == 0x62;
        op.map = at(i + 1) & (op.evex ? 7 : 0x1f);
        op.pp = at(i + 2) & 3;
        i += op.evex ? 4 : 3;
    } else if (first == 0x0f) {
        const unsigned char second = at(i + 1);
        op.map = second == 0x38 ? 2 : second == 0x3a ? 3 : 1;
        i += op.map == 1 ? 1 : 2;
    }
    op.byte = at(i);
    op.modrm = at(i + 1);
    return op;
}

namespace {

bool isRegIn(int reg, std::initializer_list<int> regs)
{
    return std::find(regs.begin(), regs.end(), reg) != regs.end();
}

// Whether a one-byte opcode stores to its memory operand: the r/m←reg forms
// of the arithmetic (not cmp), mov, xchg and pop, the immediate and shift
// groups (not cmp), not/neg, inc/dec, and the x87 stores.
bool oneByteStores(const X86Opcode& op)
{
    const unsigned char b = op.byte;
    if (b < 0x40)
        return (b & 7) <= 1 && (b >> 3) != 7;
    switch (b) {
    case 0x80: case 0x81: case 0x83:
        return op.reg() != 7;
    case 0x86: case 0x87: case 0x88: case 0x89: case 0x8c:
    case 0xc0: case 0xc1: case 0xc6: case 0xc7:
    case 0xd0: case 0xd1: case 0xd2: case 0xd3:
        return true;
    case 0x8f:
        return op.reg() == 0;
    case 0xf6: case 0xf7:
        return op.reg() == 2 || op.reg() == 3;
    case 0xfe: case 0xff:
        return op.reg() <= 1;
    case 0xd9:
        return isRegIn(op.reg(), {2, 3, 6, 7});
    case 0xdb:
        return isRegIn(op.reg(), {1, 2, 3, 7});
    case 0xdd: case 0xdf:
        return isRegIn(op.reg(), {1, 2, 3, 6, 7});
    default:
        return false;
    }
}

// The moves to memory of the 0x0f map, in SSE and its VEX and EVEX forms alike:
// movups/movss/movsd, movlps, movhps, movaps, movntps, movd/movq, movdqa/movdqu,
// movntdq, and movq m64 with 0x66.
bool vectorStores(const X86Opcode& op)
{
    switch (op.byte) {
    case 0x11: case 0x13: case 0x17: case 0x29: case 0x2b: case 0x7f: case 0xe7:
        return true;
    case 0x7e:
        return op.pp <= 1; // with 0xf3 it is movq xmm, m64
    case 0xd6:
        return op.pp == 1;
    case 0xae:
        return op.reg() == 3; // stmxcsr and vstmxcsr
    default:
        return false;
    }
}

// The rest of the 0x0f map without VEX or EVEX: setcc, movnti, bts/btr/btc,
// cmpxchg, xadd, shld/shrd, and the stores of state (sldt, str, sgdt, sidt,
// fxsave, xsave, xsaveopt). With VEX, kmov m, k.
bool map1Stores(const X86Opcode& op)
{
    if (vectorStores(op))
        return true;
    const unsigned char b = op.byte;
    if (op.vex || op.evex)
        return op.vex && b == 0x91;
    if (b >= 0x90 && b <= 0x9f)
        return true;
    switch (b) {
    case 0xc3: case 0xa4: case 0xa5: case 0xab: case 0xac: case 0xad: case 0xb0: case 0xb1: case 0xb3:
    case 0xbb: case 0xc0: case 0xc1:
        return true;
    case 0xba:
        return op.reg() >= 5;
    case 0xc7:
        return op.reg() == 1;
    case 0xae:
        return isRegIn(op.reg(), {0, 4, 6});
    case 0x00: case 0x01:
        return op.reg() <= 1;
    default:
        return false;
    }
}

// The 0x0f38 map: movbe m, r; the AVX masked stores; the AVX-512 compressing
// stores and the narrowing moves (vpmov*, with 0xf3).
bool map2Stores(const X86Opcode& op)
{
    const unsigned char b = op.byte;
    if (!op.vex && !op.evex)
        return b == 0xf1 && op.pp != 3; // with 0xf2 it is crc32
    if (op.vex)
        return b == 0x2e || b == 0x2f || b == 0x8e;
    if (b == 0x8a || b == 0x8b || b == 0x63)
        return true;
    const unsigned char low = b & 0x0f;
    return op.pp == 2 && low <= 5 && (b >> 4) >= 1 && (b >> 4) <= 3;
}

// The 0x0f3a map: the extracting stores (pextr*, extractps, vextract*,
// vcvtps2ph).
bool map3Stores(const X86Opcode& op)
{
    switch (op.byte) {
    case 0x14: case 0x15: case 0x16: case 0x17: case 0x19: case 0x1b: case 0x1d: case 0x39: case 0x3b:
        return true;
    default:
        return false;
    }
}

} // namespace

TargetUse memoryUse(const unsigned char* bytes, size_t size)
{
    const X86Opcode op = opcodeOf(bytes, size);
    bool stores = false;
    switch (op.map) {
    case 0:
        if (op.byte == 0x8d)
            return TargetUse::Address;
        stores = oneByteStores(op);
        break;
    case 1:
        stores = map1Stores(op);
        break;
    case 2:
        stores = map2Stores(op);
        break;
    case 3:
        stores = map3Stores(op);
        break;
    default:
        break;
    }
    return stores ? TargetUse::Write : TargetUse::Read;
}

bool isReturn(const unsigned char* bytes, size_t size)
{
    int pp = 0;
    const size_t i = skipPrefixes(bytes, size, &pp);
    return i < size && (bytes[i] == 0xc2 || bytes[i] == 0xc3 || bytes[i] == 0xca || bytes[i] == 0xcb);
}
