#include "disasasm.h"

#include <QDebug>

#include <algorithm>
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

// While the library prints an instruction, the size field of its entry holds the
// length of the text so far, so that a piece is appended without measuring the
// text; decode() stores the instruction's real size once the print returns.
void appendText(disas_entry* entry, const char* piece, size_t limit)
{
    const size_t used = size_t(entry->size);
    limit = std::min(limit, codeWidth - 1 - used);
    size_t added = 0;
    while (added < limit && piece[added] != '\0') {
        entry->code[used + added] = piece[added];
        ++added;
    }
    entry->size = int64_t(used + added);
}

// Appends one printed piece to the text of the entry being decoded. A piece, and
// the whole text, is cut at 63 characters so the field stays NUL-terminated.
// The plain forms skip the formatter, which costs more than the decoding itself.
void appendPiece(disas_result* result, const char* format, va_list args)
{
    char formatted[codeWidth];
    const char* piece = formatted;
    size_t length = codeWidth - 1;
    if (isPrecisionString(format)) {
        const int precision = va_arg(args, int);
        piece = va_arg(args, const char*);
        if (precision >= 0)
            length = size_t(precision);
    } else if (isString(format)) {
        piece = va_arg(args, const char*);
    } else if (isAddress(format)) {
        formatAddress(formatted, va_arg(args, unsigned long));
    } else {
        std::vsnprintf(formatted, sizeof formatted, format, args);
    }
    if (piece)
        appendText(&result->entries[result->count], piece, length);
}

int dump_asm(void* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendPiece(static_cast<disas_result*>(stream), format, args);
    va_end(args);
    return 0;
}

// The style only colours the text; styled and plain pieces land in the same text.
int dump_asm_styled(void* stream, enum disassembler_style, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    appendPiece(static_cast<disas_result*>(stream), format, args);
    va_end(args);
    return 0;
}

// The array doubles when full, so that decoding a run costs time linear in its
// length even where every reallocation copies.
const int32_t firstCapacity = 128;

void clearEntry(disas_entry* entry)
{
    std::memset(entry->code, 0, codeWidth);
    entry->size = 0;
    entry->target = 0;
    entry->kind = InstructionKind::Other;
    entry->targetUse = TargetUse::None;
}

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
    for (int32_t i = 0; i < firstCapacity; ++i)
        clearEntry(&result->entries[i]);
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

// The buffer starts at the real start address, so jump and call targets and
// RIP-relative comments agree with the entries' addresses.
disassembler_ftype setUp(disassemble_info* info, disas_result* result, const unsigned char* data,
                         uint64_t address, uint64_t length)
{
    init_disassemble_info(info, result, dump_asm, dump_asm_styled);
    info->arch = bfd_arch_i386;
    info->mach = bfd_mach_x86_64;
    info->read_memory_func = buffer_read_memory;
    info->buffer = const_cast<bfd_byte*>(data);
    info->buffer_vma = address;
    info->buffer_length = length;
    disassemble_init_for_target(info);
    return disassembler(bfd_arch_i386, false, bfd_mach_x86_64, nullptr);
}

// Decodes instruction after instruction and returns the bytes decoded. A print
// function that reports less than one byte, or more than remain, ends the run so
// that the loop always advances and no byte beyond the input is copied.
uint64_t decode(disassembler_ftype print, disassemble_info* info, disas_result* result,
                const unsigned char* data, uint64_t address, uint64_t length, uint64_t limit)
{
    if (!makeRoom(result))
        return 0;
    clearEntry(&result->entries[result->count]);
    uint64_t offset = 0;
    while (offset < length && offset < limit) {
        const int n = print(address + offset, info);
        if (n < 1 || uint64_t(n) > length - offset || size_t(n) > sizeof(disas_entry::opcodes))
            break;
        disas_entry& entry = result->entries[result->count];
        entry.size = n;
        entry.address = address + offset;
        std::memcpy(entry.opcodes, data + offset, size_t(n));
        ++result->count;
        offset += uint64_t(n);
        if (!makeRoom(result))
            break;
        clearEntry(&result->entries[result->count]);
    }
    return offset;
}

// One set-up of the library per call, in a record of the call's own, so that
// calls on several threads share nothing. False when there is no decoder.
bool decodeWithOwnInfo(disas_result* result, const unsigned char* data, uint64_t address, uint64_t length,
                       uint64_t limit, uint64_t* decoded)
{
    disassemble_info info;
    const disassembler_ftype print = setUp(&info, result, data, address, length);
    *decoded = print ? decode(print, &info, result, data, address, length, limit) : 0;
    disassemble_free_target(&info);
    return print != nullptr;
}

} // namespace

disas_result* disas_asm(const unsigned char* data, uint64_t address, uint64_t length)
{
    disas_result* result = disas_new();
    if (!result)
        return nullptr;
    uint64_t decoded = 0;
    if (!decodeWithOwnInfo(result, data, address, length, length, &decoded)) {
        qDebug("Cannot be disassembled");
        disas_free(result);
        return nullptr;
    }
    return result;
}

disas_result* disas_new()
{
    disas_result* result = newResult();
    if (!result)
        qDebug("Failed to allocate");
    return result;
}

void disas_clear(disas_result* result)
{
    result->count = 0;
    clearEntry(&result->entries[0]);
}

void disas_free(disas_result* result)
{
    std::free(result->entries);
    std::free(result);
}

uint64_t disas_append(disas_result* result, const unsigned char* data, uint64_t address, uint64_t length,
                      uint64_t limit)
{
    uint64_t decoded = 0;
    if (!decodeWithOwnInfo(result, data, address, length, limit, &decoded))
        qDebug("Cannot be disassembled");
    return decoded;
}
