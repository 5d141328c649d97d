#include "datarows.h"

#include <algorithm>

namespace {

const char hexDigits[] = "0123456789abcdef";

// The text of a row: at most 7 + 16 characters for a whole one, 6 + 5 per byte
// for a shorter one, within the decoder's 63.
uint32_t rowText(const unsigned char* bytes, uint64_t size, char* text)
{
    uint32_t at = 0;
    const auto put = [&](const char* piece) {
        while (*piece)
            text[at++] = *piece++;
    };
    if (size == dataRowBytes) {
        put(".quad 0x");
        for (uint64_t i = size; i-- > 0;) {
            text[at++] = hexDigits[bytes[i] >> 4];
            text[at++] = hexDigits[bytes[i] & 0x0f];
        }
    } else {
        put(".byte ");
        for (uint64_t i = 0; i < size; ++i) {
            if (i > 0)
                text[at++] = ',';
            put("0x");
            text[at++] = hexDigits[bytes[i] >> 4];
            text[at++] = hexDigits[bytes[i] & 0x0f];
        }
    }
    text[at] = '\0';
    return at;
}

} // namespace

uint64_t dataRows(InstructionSink* sink, const unsigned char* data, uint64_t address, uint64_t length,
                  uint64_t from, uint64_t limit)
{
    if (from >= length)
        return 0;
    const uint64_t end = from + std::min(limit, length - from);
    uint64_t row = (from + dataRowBytes - 1) / dataRowBytes * dataRowBytes;
    uint64_t reached = from;
    char text[64];
    for (; row < end; row += dataRowBytes) {
        const uint64_t size = std::min(dataRowBytes, length - row);
        const uint32_t textLength = rowText(data + row, size, text);
        const DecodedInstruction instruction{text, textLength, uint32_t(size), data + row, address + row, 0,
                                             InstructionKind::Data, TargetUse::None};
        if (!sink->take(instruction))
            return reached - from;
        reached = row + size;
    }
    return std::max(reached, end) - from;
}
