#ifndef BYTEFIND_H
#define BYTEFIND_H

#include "bytereader.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// What the byte view's find looks for: bytes, some of them any byte.
struct BytePattern
{
    std::vector<uint8_t> bytes;
    // True where any byte matches.
    std::vector<bool> wildcard;

    size_t size() const { return bytes.size(); }
    bool isEmpty() const { return bytes.empty(); }

    // Hex digits two a byte, blanks between bytes allowed, "??" for any byte
    // ("48 8b ?? 24", "488b05"); none, with *error set, for other text.
    static std::optional<BytePattern> fromHex(const QString& text, QString* error);
    // The text's UTF-8 bytes as they are.
    static BytePattern fromText(const QString& text);
};

// Where the next match starts: forward, the first match at or after start,
// then from the file's start; backward, the last one before start, then
// from the end; none when nothing matches or *cancel was set. The file is cut
// into chunks that threads share (a match may run across two of them), and
// the result is the same for any number of threads.
std::optional<uint64_t> findBytes(const ByteReader& file, const BytePattern& pattern, uint64_t start, bool forward,
                                  int threads, const std::atomic<bool>* cancel = nullptr,
                                  uint64_t chunkBytes = 4 << 20);

// How many matches the whole file holds, and how many of them start before
// offset (the rank of a match at offset, less one); matches may overlap.
// Shared out as findBytes is; nothing once *cancel was set.
struct MatchCount
{
    uint64_t total = 0;
    uint64_t before = 0;
};
std::optional<MatchCount> countBytes(const ByteReader& file, const BytePattern& pattern, uint64_t offset, int threads,
                                     const std::atomic<bool>* cancel = nullptr, uint64_t chunkBytes = 4 << 20);

#endif // BYTEFIND_H
