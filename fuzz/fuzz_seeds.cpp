// Writes the hand-built seed files into the directory given as the argument:
// both byte orders, another machine, a 32-bit class, a cut instruction, a file
// whose code the unwind table and the PLT name, and files whose code a Go
// function table names, found by its section's name and by its header; and
// the hostile files of the malformed-input suite (hostilefiles.h).

#include "elfbuilder.h"
#include "gotable.h"
#include "hostilefiles.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool writeSeed(const QDir& dir, const char* name, const QByteArray& bytes)
{
    QFile file(dir.filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const uint64_t textAddress = 0x1100;
const uint64_t framesAddress = 0x2000;
const uint64_t headerAddress = 0x2400;
const uint64_t gotAddress = 0x3000;

// The functions of .text, 16 bytes apart, one per form of FDE below.
uint64_t function(int index) { return textAddress + 16 * uint64_t(index); }

// An .eh_frame with an FDE in each pointer form the reader takes, and its FDEs
// as the sorted table lists them: their start, their offset.
QByteArray framesOf(QList<QPair<uint64_t, int>>* fdes)
{
    EhFrameBuilder frames(framesAddress);
    const auto add = [&](uint64_t start, int offset) { fdes->append({start, offset}); };
    add(function(0), frames.pcrelFde(frames.cie(), function(0), 16));

    // Personality (indirect pc-relative) and LSDA before the FDE encoding; the FDE carries its LSDA pointer.
    const int personality = frames.cie("zPLR", QByteArray::fromHex("9b00100000") + QByteArray::fromHex("1b1b"));
    add(function(1), frames.fde(personality, [](uint64_t at) {
        return pcrel4(function(1), framesAddress + at) + leBytes(16, 4) + uleb128(4) + leBytes(0, 4);
    }, false));

    // A signal frame's FDE starts one byte before its code.
    add(function(2) - 1, frames.pcrelFde(frames.cie("zRS"), function(2) - 1, 17));

    const int absolute = frames.cie("", QByteArray());
    add(function(3), frames.fde(absolute, [](uint64_t) { return leBytes(function(3), 8) + leBytes(16, 8); }, false));

    const int dataRelative = frames.cie("zR", QByteArray::fromHex("3b"));
    add(function(4), frames.fde(dataRelative, [](uint64_t) { return leBytes(function(4) - gotAddress, 4) + leBytes(16, 4); }));

    const int leb = frames.cie("zR", QByteArray::fromHex("19"));
    add(function(5), frames.fde(leb, [](uint64_t at) {
        return sleb128(int64_t(function(5)) - int64_t(framesAddress + at)) + sleb128(16);
    }));

    const int udata8 = frames.cie("zR", QByteArray::fromHex("04"));
    add(function(6), frames.fde(udata8, [](uint64_t) { return leBytes(function(6), 8) + leBytes(16, 8); }));

    // The 64-bit form: 0xffffffff, the 8-byte length, an 8-byte CIE id or pointer.
    const int wideCie = int(frames.bytes.size());
    const QByteArray cieBody = leBytes(0, 8) + char(1) + QByteArray("zR") + '\0' + uleb128(1) + sleb128(-8) + char(16)
        + uleb128(1) + char(0x1b);
    frames.raw(leBytes(0xffffffff, 4) + leBytes(uint64_t(cieBody.size()), 8) + cieBody);
    const int wideFde = int(frames.bytes.size());
    const uint64_t pointerField = uint64_t(wideFde) + 12;
    const QByteArray fdeBody = leBytes(pointerField - uint64_t(wideCie), 8)
        + pcrel4(function(7), framesAddress + pointerField + 8) + leBytes(16, 4) + uleb128(0);
    frames.raw(leBytes(0xffffffff, 4) + leBytes(uint64_t(fdeBody.size()), 8) + fdeBody);
    add(function(7), wideFde);

    frames.raw(leBytes(0, 4));
    return frames.bytes;
}

// A shared object without .symtab: its code is named by one dynamic symbol, by
// the PLT (a lazy .plt, a .plt.sec entry behind endbr64 and bnd, a .plt.got
// entry, relocated in .rela.plt and .rela.dyn) and by the unwind table, found
// by the walk and through .eh_frame_hdr's sorted table.
QByteArray unwindAndPlt()
{
    ElfBuilder file(false);
    file.header.e_type = ET_DYN;
    file.header.e_machine = EM_X86_64;
    file.header.e_entry = textAddress;

    // push %rbp; mov %rsp,%rbp; call (next); pop %rbp; ret; then padding to 16 bytes.
    const QByteArray body = QByteArray::fromHex("554889e5e8000000005dc30f1f4000") + char(0x90);
    const int text = file.addSection(".text", hostile::section(SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, textAddress),
                                     body.repeated(8));
    Elf64_Phdr load{};
    load.p_type = PT_LOAD;
    load.p_flags = PF_R | PF_X;
    load.p_vaddr = load.p_paddr = textAddress;
    load.p_memsz = 8 * uint64_t(body.size());
    load.p_align = 0x1000;
    file.addSegment(load, text);

    const auto symbol = [](const char* name, uint16_t section, uint64_t value, uint64_t size) {
        Elf64_Sym entry{};
        entry.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
        entry.st_shndx = section;
        entry.st_value = value;
        entry.st_size = size;
        return ElfBuilder::Symbol{name, entry};
    };
    const int dynsym = file.addSymbolTable(".dynsym", SHT_DYNSYM, SHF_ALLOC, ".dynstr",
                                           {symbol("puts", 0, 0, 0), symbol("exit", 0, 0, 0), symbol("memcpy", 0, 0, 0),
                                            symbol("__cxa_finalize", 0, 0, 0),
                                            symbol("exported", uint16_t(text), function(0), 16)});

    const uint64_t plt = 0x1000;
    const uint64_t pltSec = 0x1030;
    const uint64_t pltGot = 0x1040;
    file.addSection(".rela.dyn", hostile::section(SHT_RELA, SHF_ALLOC, 0, uint32_t(dynsym), 0, 24),
                    relocationEntry(gotAddress + 0x30, R_X86_64_GLOB_DAT, 4));
    file.addSection(".rela.plt", hostile::section(SHT_RELA, SHF_ALLOC, 0, uint32_t(dynsym), 0, 24),
                    relocationEntry(gotAddress + 0x18, R_X86_64_JUMP_SLOT, 1)
                        + relocationEntry(gotAddress + 0x20, R_X86_64_JUMP_SLOT, 2)
                        + relocationEntry(gotAddress + 0x28, R_X86_64_JUMP_SLOT, 3));
    const uint64_t code = SHF_ALLOC | SHF_EXECINSTR;
    file.addSection(".plt", hostile::section(SHT_PROGBITS, code, plt, 0, 0, 16),
                    lazyPltHeader() + lazyPltEntry(plt + 16, gotAddress + 0x18) + lazyPltEntry(plt + 32, gotAddress + 0x20));
    file.addSection(".plt.sec", hostile::section(SHT_PROGBITS, code, pltSec, 0, 0, 16),
                    pltJump(pltSec, gotAddress + 0x28, QByteArray::fromHex("f30f1efaf2")) + QByteArray::fromHex("0f1f440000"));
    file.addSection(".plt.got", hostile::section(SHT_PROGBITS, code, pltGot, 0, 0, 8),
                    pltJump(pltGot, gotAddress + 0x30) + QByteArray::fromHex("6690"));

    QList<QPair<uint64_t, int>> fdes;
    const QByteArray frames = framesOf(&fdes);
    file.addSection(".eh_frame_hdr", hostile::section(SHT_PROGBITS, SHF_ALLOC, headerAddress),
                    ehFrameHeader(headerAddress, framesAddress, uint32_t(fdes.size()), fdes));
    file.addSection(".eh_frame", hostile::section(SHT_PROGBITS, SHF_ALLOC, framesAddress), frames);
    file.addSection(".got", hostile::section(SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, gotAddress, 0, 0, 8), QByteArray(0x40, '\0'));
    return file.build();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    TinyElf big;
    big.bigEndian = true;
    TinyElf i386;
    i386.machine = EM_386;
    TinyElf object;
    object.type = ET_REL;
    TinyElf cut;
    cut.text = QByteArray::fromHex("4889e5e8");
    cut.symbols = {{"f", 0, 2}, {"g", 3, 1}};

    bool ok = writeSeed(dir, "tiny-le", TinyElf().build());
    ok = writeSeed(dir, "tiny-be", big.build()) && ok;
    ok = writeSeed(dir, "tiny-i386", i386.build()) && ok;
    ok = writeSeed(dir, "tiny-object", object.build()) && ok;
    ok = writeSeed(dir, "tiny-cut", cut.build()) && ok;
    ok = writeSeed(dir, "unwind-plt", unwindAndPlt()) && ok;
    const QList<GoRow> go = {{0, "main.main"}, {0x10, "runtime.mallocgc"}, {0x20, "main.(*T).String"}};
    ok = writeSeed(dir, "go-named", goProgram(goTable(goMagic120, 0x401000, go, 0x30).bytes, ".gopclntab", 3)) && ok;
    ok = writeSeed(dir, "go-by-header",
                   goProgram(goTable(goMagic12, 0, {{0x401000, "main.main"}, {0x401010, "main.f"}}, 0x401020).bytes,
                             ".rodata", 2, 8))
        && ok;
    int hostileIndex = 0;
    for (const auto& [name, bytes] : hostile::all()) {
        const QByteArray seed = "hostile-" + QByteArray::number(hostileIndex++);
        ok = writeSeed(dir, seed.constData(), bytes) && ok;
    }
    return ok ? 0 : 1;
}
