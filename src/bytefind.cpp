#include "bytefind.h"

#include "sharedwork.h"

#include <algorithm>
#include <cstring>

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The pattern's byte to look for with memchr: a fixed one, preferably not a
// zero or 0xff, which fill much of a file.
size_t anchorOf(const BytePattern& pattern)
{
    size_t anchor = pattern.size();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.wildcard[i])
            continue;
        if (anchor == pattern.size())
            anchor = i;
        if (pattern.bytes[i] != 0 && pattern.bytes[i] != 0xff)
            return i;
    }
    return anchor;
}

bool matchesAt(const unsigned char* at, const BytePattern& pattern)
{
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern.wildcard[i] && at[i] != pattern.bytes[i])
            return false;
    }
    return true;
}

// Matches starting in [from, to), the first or the last of them.
std::optional<uint64_t> matchIn(const ByteReader& file, const BytePattern& pattern, size_t anchor, uint64_t from,
                                uint64_t to, bool first)
{
    const uint64_t length = pattern.size();
    if (length > file.size() || from >= to)
        return std::nullopt;
    to = std::min(to, file.size() - length + 1);
    if (from >= to)
        return std::nullopt;
    const unsigned char* base = file.at(0, file.size());
    std::optional<uint64_t> found;
    if (anchor == pattern.size()) // wildcards only
        return first ? from : to - 1;
    const unsigned char wanted = pattern.bytes[anchor];
    uint64_t at = from;
    while (at < to) {
        const void* hit = std::memchr(base + at + anchor, wanted, size_t(to - at));
        if (!hit)
            break;
        const uint64_t start = uint64_t(static_cast<const unsigned char*>(hit) - base) - anchor;
        if (matchesAt(base + start, pattern)) {
            if (first)
                return start;
            found = start;
        }
        at = start + 1;
    }
    return found;
}

// The number of matches starting in [from, to).
uint64_t countIn(const ByteReader& file, const BytePattern& pattern, size_t anchor, uint64_t from, uint64_t to)
{
    // Wildcards alone match at every place they fit.
    if (anchor == pattern.size()) {
        const uint64_t last = file.size() - pattern.size() + 1;
        return std::min(to, last) > from ? std::min(to, last) - from : 0;
    }
    uint64_t count = 0;
    while (from < to) {
        const std::optional<uint64_t> match = matchIn(file, pattern, anchor, from, to, true);
        if (!match)
            break;
        ++count;
        from = *match + 1;
    }
    return count;
}

// The matches of [from, to), walked in chunks by several threads; the first
// (or, backward, the last) match wins, and a chunk past the best one found so
// far is not walked.
std::optional<uint64_t> findInRange(const ByteReader& file, const BytePattern& pattern, size_t anchor, uint64_t from,
                                    uint64_t to, bool forward, int threads, const std::atomic<bool>* cancel,
                                    uint64_t chunkBytes)
{
    if (from >= to)
        return std::nullopt;
    const uint64_t chunks = (to - from + chunkBytes - 1) / chunkBytes;
    // Chunks by the order they are walked in: from `from` forward, from `to` backward.
    const auto chunkRange = [&](uint64_t order, uint64_t* begin, uint64_t* end) {
        const uint64_t index = forward ? order : chunks - 1 - order;
        *begin = from + index * chunkBytes;
        *end = std::min(to, *begin + chunkBytes);
    };
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> bestOrder{chunks};
    std::vector<std::optional<uint64_t>> found(static_cast<size_t>(chunks));
    const auto walk = [&] {
        for (;;) {
            const uint64_t order = next.fetch_add(1);
            if (order >= chunks || order > bestOrder.load() || (cancel && cancel->load()))
                return;
            uint64_t begin = 0;
            uint64_t end = 0;
            chunkRange(order, &begin, &end);
            found[size_t(order)] = matchIn(file, pattern, anchor, begin, end, forward);
            if (found[size_t(order)]) {
                uint64_t best = bestOrder.load();
                while (order < best && !bestOrder.compare_exchange_weak(best, order)) {
                }
            }
        }
    };
    runShared(size_t(std::min<uint64_t>(uint64_t(std::max(1, threads)), chunks)), walk);
    if (cancel && cancel->load())
        return std::nullopt;
    for (const std::optional<uint64_t>& match : found) {
        if (match)
            return match;
    }
    return std::nullopt;
}

} // namespace

std::optional<BytePattern> BytePattern::fromHex(const QString& text, QString* error)
{
    BytePattern pattern;
    int high = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() && high < 0)
            continue;
        if (c == QLatin1Char('?') && high < 0 && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('?')) {
            pattern.bytes.push_back(0);
            pattern.wildcard.push_back(true);
            ++i;
            continue;
        }
        const int digit = hexDigit(c);
        if (digit < 0) {
            *error = high >= 0 ? QStringLiteral("A byte needs two hex digits")
                               : QStringLiteral("\"%1\" is neither a hex digit nor part of \"??\"").arg(c);
            return std::nullopt;
        }
        if (high < 0) {
            high = digit;
        } else {
            pattern.bytes.push_back(uint8_t(high << 4 | digit));
            pattern.wildcard.push_back(false);
            high = -1;
        }
    }
    if (high >= 0) {
        *error = QStringLiteral("A byte needs two hex digits");
        return std::nullopt;
    }
    if (pattern.isEmpty()) {
        *error = QStringLiteral("No bytes to find");
        return std::nullopt;
    }
    return pattern;
}

BytePattern BytePattern::fromText(const QString& text)
{
    BytePattern pattern;
    const QByteArray bytes = text.toUtf8();
    pattern.bytes.assign(bytes.begin(), bytes.end());
    pattern.wildcard.assign(pattern.bytes.size(), false);
    return pattern;
}

std::optional<uint64_t> findBytes(const ByteReader& file, const BytePattern& pattern, uint64_t start, bool forward,
                                  int threads, const std::atomic<bool>* cancel, uint64_t chunkBytes)
{
    if (pattern.isEmpty() || pattern.size() > file.size())
        return std::nullopt;
    const size_t anchor = anchorOf(pattern);
    chunkBytes = std::max<uint64_t>(chunkBytes, 1);
    start = std::min(start, file.size());
    if (forward) {
        if (const auto match = findInRange(file, pattern, anchor, start, file.size(), true, threads, cancel, chunkBytes))
            return match;
        return findInRange(file, pattern, anchor, 0, start, true, threads, cancel, chunkBytes);
    }
    if (const auto match = findInRange(file, pattern, anchor, 0, start, false, threads, cancel, chunkBytes))
        return match;
    return findInRange(file, pattern, anchor, start, file.size(), false, threads, cancel, chunkBytes);
}

std::optional<MatchCount> countBytes(const ByteReader& file, const BytePattern& pattern, uint64_t offset, int threads,
                                     const std::atomic<bool>* cancel, uint64_t chunkBytes)
{
    MatchCount counted;
    if (pattern.isEmpty() || pattern.size() > file.size())
        return counted;
    const size_t anchor = anchorOf(pattern);
    chunkBytes = std::max<uint64_t>(chunkBytes, 1);
    const uint64_t chunks = (file.size() + chunkBytes - 1) / chunkBytes;
    std::vector<uint64_t> totals(static_cast<size_t>(chunks));
    std::vector<uint64_t> befores(static_cast<size_t>(chunks));
    std::atomic<uint64_t> next{0};
    const auto walk = [&] {
        for (uint64_t chunk = next.fetch_add(1); chunk < chunks && !(cancel && cancel->load());
             chunk = next.fetch_add(1)) {
            const uint64_t begin = chunk * chunkBytes;
            const uint64_t end = std::min(file.size(), begin + chunkBytes);
            const uint64_t split = std::clamp(offset, begin, end);
            befores[size_t(chunk)] = countIn(file, pattern, anchor, begin, split);
            totals[size_t(chunk)] = befores[size_t(chunk)] + countIn(file, pattern, anchor, split, end);
        }
    };
    runShared(size_t(std::min<uint64_t>(uint64_t(std::max(1, threads)), chunks)), walk);
    if (cancel && cancel->load())
        return std::nullopt;
    for (size_t i = 0; i < totals.size(); ++i) {
        counted.total += totals[i];
        counted.before += befores[i];
    }
    return counted;
}
