#include "disasasm.h"

#include "decodememo.h"
#include "x86opcode.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// bfd.h, pulled in by dis-asm.h, refuses to compile without a package name.
#define PACKAGE "quarnel"
#include <dis-asm.h>

namespace {

const size_t codeWidth = sizeof(disas_entry::code);
const size_t largestInstruction = sizeof(disas_entry::opcodes);
// Room for nearly every text without an allocation; a longer one grows it.
const size_t inlineTextRoom = 256;

// The instruction being printed: its text so far (text, with room for
// capacity characters and a NUL: the inline room or a grown copy), and the
// address the print handed over, if targetUse is not None. precisionForm is
// where the library keeps its "%.*s", once seen: the pieces come with that one
// string, and a pointer compares sooner than its characters. start is the
// instruction's address, furthest how many of its bytes the decoder has read,
// and readFailed whether it asked for any it could not have.
struct Printing
{
    Printing() = default;
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;
    ~Printing() { std::free(grown); }

    char inlineText[inlineTextRoom] = {};
    char* grown = nullptr;
    char* text = inlineText;
    size_t capacity = inlineTextRoom - 1;
    size_t length = 0;
    uint64_t target = 0;
    TargetUse targetUse = TargetUse::None;
    const char* precisionForm = nullptr;
    uint64_t start = 0;
    uint64_t furthest = 0;
    bool readFailed = false;
};

// Room for needed characters and a NUL; false when there is no memory, and
// the text then ends where the room does.
[[gnu::noinline]] bool growText(Printing* printing, size_t needed)
{
    size_t capacity = printing->capacity;
    while (capacity < needed)
        capacity = 2 * capacity + 1;
    char* grown = static_cast<char*>(std::realloc(printing->grown, capacity + 1));
    if (!grown)
        return false;
    if (!printing->grown)
        std::memcpy(grown, printing->inlineText, printing->length);
    printing->grown = grown;
    printing->text = grown;
    printing->capacity = capacity;
    return true;
}

// The library's plain forms: "%.*s" comes for nearly every piece and "%s" for
// some, so both are told apart without a call; "0x%08lx" comes for addresses.
bool isPrecisionString(const char* format)
{
    return format[0] == '%' && format[1] == '.' && format[2] == '*' && format[3] == 's' && format[4] == '\0';
}

bool isString(const char* format)
{
    return format[0] == '%' && format[1] == 's' && format[2] == '\0';
}

bool isAddress(const char* format)
{
    return std::strcmp(format, "0x%08lx") == 0;
}

// What "0x%08lx" prints: at least eight lower-case digits.
void formatAddress(char* out, unsigned long value)
{
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (count < 8)
        digits[count++] = '0';
    *out++ = '0';
    *out++ = 'x';
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
}

// A piece of at most limit characters, or up to its NUL; the text grows to
// hold it whole.
void appendText(Printing* printing, const char* piece, size_t limit)
{
    const size_t added = strnlen(piece, limit);
    const size_t used = printing->length;
    size_t kept = added;
    if (added > printing->capacity - used && !growText(printing, used + added))
        kept = printing->capacity - used;
    std::memcpy(printing->text + used, piece, kept);
    printing->length = used + kept;
}

const size_t wholePiece = ~size_t(0);

// Appends a piece of a form other than "%.*s" to the text of the instruction
// being decoded. The plain forms skip the formatter, which costs more than the
// decoding itself. Kept out of the callers, which take the other pieces: its
// buffer would cost each of them a larger frame.
[[gnu::noinline]] void appendPiece(Printing* printing, const char* format, va_list args)
{
    char formatted[codeWidth];
    const char* piece = formatted;
    if (isString(format)) {
        piece = va_arg(args, const char*);
    } else if (isAddress(format)) {
        formatAddress(formatted, va_arg(args, unsigned long));
    } else {
        va_list again;
        va_copy(again, args);
        const int needed = std::vsnprintf(formatted, sizeof formatted, format, args);
        if (needed >= int(sizeof formatted)) {
            // A piece too long for the buffer is formatted again whole; the
            // library's frames are C, so no exception may pass through them.
            char* whole = static_cast<char*>(std::malloc(size_t(needed) + 1));
            if (whole) {
                std::vsnprintf(whole, size_t(needed) + 1, format, again);
                appendText(printing, whole, size_t(needed));
                std::free(whole);
                piece = nullptr;
            }
        }
        va_end(again);
    }
    if (piece)
        appendText(printing, piece, wholePiece);
}

bool isPrecisionForm(Printing* printing, const char* format)
{
    if (format == printing->precisionForm)
        return true;
    if (!isPrecisionString(format))
        return false;
    printing->precisionForm = format;
    return true;
}

// The library hands every piece of every instruction here, about six an
// instruction, nearly all as "%.*s": that form is taken at once.
void appendPrinted(Printing* printing, const char* format, va_list args)
{
    if (!isPrecisionForm(printing, format)) {
        appendPiece(printing, format, args);
        return;
    }
    const int precision = va_arg(args, int);
    const char* piece = va_arg(args, const char*);
    if (piece)
        appendText(printing, piece, precision >= 0 ? size_t(precision) : wholePiece);
}

int dump_asm(void* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendPrinted(static_cast<Printing*>(stream), format, args);
    va_end(args);
    return 0;
}

// The style only colours the text; styled and plain pieces land in the same text.
int dump_asm_styled(void* stream, enum disassembler_style, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendPrinted(static_cast<Printing*>(stream), format, args);
    va_end(args);
    return 0;
}

// The library calls this for every address operand: a direct branch's target
// and the address of a RIP-relative operand. It prints as the library's own
// would, and keeps the address; Read stands for "an operand's address" until
// the print returns and the decoder's report (finished) says what the address
// is to the instruction.
void noteAddress(bfd_vma address, disassemble_info* info)
{
    auto* printing = static_cast<Printing*>(info->stream);
    char formatted[codeWidth];
    formatAddress(formatted, static_cast<unsigned long>(address));
    appendText(printing, formatted, wholePiece);
    printing->target = address;
    printing->targetUse = TargetUse::Read;
}

// The kind from the decoder's report. It names lcall a jump and xbegin an
// unconditional one, and leaves returns unmarked: those come from the bytes.
InstructionKind kindOf(const disassemble_info& info, const unsigned char* bytes, size_t size)
{
    switch (info.insn_type) {
    case dis_branch: {
        const X86Opcode op = opcodeOf(bytes, size);
        if (op.map == 0 && op.byte == 0xff && op.reg() == 3)
            return InstructionKind::Call;
        if (op.map == 0 && op.byte == 0xc7 && op.modrm == 0xf8)
            return InstructionKind::ConditionalJump;
        return InstructionKind::Jump;
    }
    case dis_condbranch:
        return InstructionKind::ConditionalJump;
    case dis_jsr:
    case dis_condjsr:
        return InstructionKind::Call;
    default:
        return isReturn(bytes, size) ? InstructionKind::Return : InstructionKind::Other;
    }
}

// The instruction just printed, with what the decoder reported about it: a
// direct branch sets insn_info_valid and its target; any other address the
// print handed over is a RIP-relative operand's.
DecodedInstruction finished(Printing* printing, const disassemble_info& info, const unsigned char* bytes,
                            uint64_t address, size_t size)
{
    printing->text[printing->length] = '\0';
    DecodedInstruction instruction{printing->text, uint32_t(printing->length), uint32_t(size), bytes, address, 0,
                                   kindOf(info, bytes, size), TargetUse::None};
    if (info.insn_info_valid && instruction.kind != InstructionKind::Other
        && instruction.kind != InstructionKind::Return) {
        instruction.target = info.target;
        instruction.targetUse = TargetUse::Branch;
    } else if (printing->targetUse != TargetUse::None) {
        instruction.target = printing->target;
        instruction.targetUse = memoryUse(bytes, size);
    }
    return instruction;
}

// The array doubles when full, so that decoding a run costs time linear in its
// length even where every reallocation copies.
const int32_t firstCapacity = 128;

disas_result* newResult()
{
    auto* result = static_cast<disas_result*>(std::malloc(sizeof(disas_result)));
    if (!result)
        return nullptr;
    result->entries = static_cast<disas_entry*>(std::malloc(firstCapacity * sizeof(disas_entry)));
    if (!result->entries) {
        std::free(result);
        return nullptr;
    }
    result->count = 0;
    result->capacity = firstCapacity;
    return result;
}

// Room for the entry after the last one. When growing fails the instructions
// decoded so far are kept and decoding stops.
bool makeRoom(disas_result* result)
{
    if (result->count < result->capacity)
        return true;
    if (result->capacity > std::numeric_limits<int32_t>::max() / 2)
        return false;
    const int32_t capacity = 2 * result->capacity;
    void* entries = std::realloc(result->entries, size_t(capacity) * sizeof(disas_entry));
    if (!entries)
        return false;
    result->entries = static_cast<disas_entry*>(entries);
    result->capacity = capacity;
    return true;
}

// Copies each instruction into an entry of a result, its text padded with NULs;
// the field holds far more than the longest text the library prints, and a
// text that would pass it is cut there.
class ResultFiller final : public InstructionSink
{
public:
    explicit ResultFiller(disas_result* filled) : result(filled) {}

    bool take(const DecodedInstruction& instruction) override
    {
        if (!makeRoom(result))
            return false;
        disas_entry& entry = result->entries[result->count++];
        std::memset(entry.code, 0, codeWidth);
        std::memcpy(entry.code, instruction.text, std::min<size_t>(instruction.textLength, codeWidth - 1));
        std::memcpy(entry.opcodes, instruction.bytes, instruction.size);
        entry.size = instruction.size;
        entry.address = instruction.address;
        entry.target = instruction.target;
        entry.kind = instruction.kind;
        entry.targetUse = instruction.targetUse;
        return true;
    }

private:
    disas_result* result;
};

// What the library's buffer_read_memory does for a buffer of bytes, without
// its two divisions by the bytes per address, which are one here: the decoder
// reads its input a few bytes at a time, several times an instruction. A read
// that does not lie wholly in the buffer fails as the library's does.
int readCode(bfd_vma address, bfd_byte* into, unsigned int length, disassemble_info* info)
{
    auto* printing = static_cast<Printing*>(info->stream);
    const uint64_t offset = address - info->buffer_vma;
    if (address < info->buffer_vma || offset > info->buffer_length || length > info->buffer_length - offset
        || address < printing->start) {
        printing->readFailed = true;
        return EIO;
    }
    printing->furthest = std::max(printing->furthest, address - printing->start + length);
    // Most reads are of an opcode or ModRM byte, or of a 32-bit displacement
    // or immediate, which fixed sizes copy without a call.
    const bfd_byte* from = info->buffer + offset;
    switch (length) {
    case 1:
        *into = *from;
        break;
    case 4:
        std::memcpy(into, from, 4);
        break;
    default:
        std::memcpy(into, from, length);
        break;
    }
    return 0;
}

// The buffer starts at the real start address, so jump and call targets and
// RIP-relative comments agree with the instructions' addresses.
disassembler_ftype setUp(disassemble_info* info, Printing* printing, const unsigned char* data, uint64_t address,
                         uint64_t length)
{
    init_disassemble_info(info, printing, dump_asm, dump_asm_styled);
    info->arch = bfd_arch_i386;
    info->mach = bfd_mach_x86_64;
    info->read_memory_func = readCode;
    info->print_address_func = noteAddress;
    info->buffer = const_cast<bfd_byte*>(data);
    info->buffer_vma = address;
    info->buffer_length = length;
    disassemble_init_for_target(info);
    return disassembler(bfd_arch_i386, false, bfd_mach_x86_64, nullptr);
}

// An instruction's text depends on its address only where the library handed
// over an address to print; nor can a decoding that met the end of its bytes
// be told from one of the same bytes with more after them.
bool dependsOnBytesAlone(const Printing& printing, const DecodedInstruction& instruction)
{
    return !printing.readFailed && printing.targetUse == TargetUse::None && instruction.targetUse == TargetUse::None;
}

// The library cannot read bytes whose address passes the top of the address
// space, so the memo, which reads none, must not give an instruction that
// reaches there from the start of the bytes at address.
bool readsBelowTheTop(uint64_t address, uint64_t offset)
{
    const uint64_t room = std::numeric_limits<uint64_t>::max() - address;
    return room >= sizeof(DecodeMemo::Entry::key) && offset <= room - sizeof(DecodeMemo::Entry::key);
}

DecodedInstruction keptInstruction(const DecodeMemo::Entry& kept, const unsigned char* bytes, uint64_t address)
{
    return DecodedInstruction{kept.text, kept.textLength, kept.size, bytes, address, 0, kept.kind, TargetUse::None};
}

// Decodes instruction after instruction and returns the bytes decoded. A print
// function that reports less than one byte, or more than remain, ends the run so
// that the loop always advances and no byte beyond the input is handed on.
uint64_t decode(disassembler_ftype print, disassemble_info* info, Printing* printing, InstructionSink* sink,
                const unsigned char* data, uint64_t address, uint64_t length, uint64_t limit, DecodeMemo* memo)
{
    uint64_t offset = 0;
    while (offset < length && offset < limit) {
        const unsigned char* bytes = data + offset;
        const DecodeMemo::Entry* kept =
            memo && readsBelowTheTop(address, offset) ? memo->find(bytes, length - offset) : nullptr;
        if (kept) {
            if (!sink->take(keptInstruction(*kept, bytes, address + offset)))
                break;
            offset += kept->size;
            continue;
        }
        printing->length = 0;
        printing->targetUse = TargetUse::None;
        printing->start = address + offset;
        printing->furthest = 0;
        printing->readFailed = false;
        info->insn_info_valid = 0;
        info->insn_type = dis_noninsn;
        const int n = print(address + offset, info);
        if (n < 1 || uint64_t(n) > length - offset || size_t(n) > largestInstruction)
            break;
        const DecodedInstruction instruction = finished(printing, *info, bytes, address + offset, size_t(n));
        if (memo && dependsOnBytesAlone(*printing, instruction))
            memo->keep(bytes, std::max<uint64_t>(printing->furthest, uint64_t(n)), size_t(n), instruction.text,
                       instruction.textLength, instruction.kind);
        if (!sink->take(instruction))
            break;
        offset += uint64_t(n);
    }
    return offset;
}

// One set-up of the library per call, in a record of the call's own, so that
// calls on several threads share nothing. False when there is no decoder.
bool decodeWithOwnInfo(InstructionSink* sink, const unsigned char* data, uint64_t address, uint64_t length,
                       uint64_t limit, DecodeMemo* memo, uint64_t* decoded)
{
    disassemble_info info;
    Printing printing;
    const disassembler_ftype print = setUp(&info, &printing, data, address, length);
    *decoded = print ? decode(print, &info, &printing, sink, data, address, length, limit, memo) : 0;
    disassemble_free_target(&info);
    return print != nullptr;
}

} // namespace

disas_result* disas_asm(const unsigned char* data, uint64_t address, uint64_t length)
{
    disas_result* result = newResult();
    if (!result) {
        qDebug("Failed to allocate");
        return nullptr;
    }
    ResultFiller filler(result);
    uint64_t decoded = 0;
    if (!decodeWithOwnInfo(&filler, data, address, length, length, nullptr, &decoded)) {
        qDebug("Cannot be disassembled");
        disas_free(result);
        return nullptr;
    }
    return result;
}

void disas_free(disas_result* result)
{
    std::free(result->entries);
    std::free(result);
}

uint64_t disas_decode(InstructionSink* sink, const unsigned char* data, uint64_t address, uint64_t length,
                      uint64_t limit, DecodeMemo* memo)
{
    uint64_t decoded = 0;
    if (!decodeWithOwnInfo(sink, data, address, length, limit, memo, &decoded))
        qDebug("Cannot be disassembled");
    return decoded;
}
