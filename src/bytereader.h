#ifndef BYTEREADER_H
#define BYTEREADER_H

#include <cstdint>
#include <cstring>

// The one checked view over a file's bytes. Every read of untrusted content goes
// through it: a range is accepted only when it lies wholly inside the content,
// asked as "len <= size && offset <= size - len" so that no sum can wrap.
// Multi-byte loads honour the byte order the file declares.
class ByteReader
{
public:
    ByteReader(const char* bytes, uint64_t size, bool bigEndian = false)
        : _bytes(reinterpret_cast<const unsigned char*>(bytes)), _size(bytes ? size : 0),
          _bigEndian(bigEndian)
    {
    }

    uint64_t size() const { return _size; }
    bool bigEndian() const { return _bigEndian; }

    bool fits(uint64_t offset, uint64_t len) const { return len <= _size && offset <= _size - len; }

    // Start of a range already checked with fits(); null when it does not fit.
    const unsigned char* at(uint64_t offset, uint64_t len) const
    {
        return fits(offset, len) ? _bytes + offset : nullptr;
    }

    // How many whole entries of entrySize fit from offset to the end of the content:
    // a count read from the file is cut to this before anything is allocated for it.
    uint64_t entriesThatFit(uint64_t offset, uint64_t entrySize) const
    {
        if (entrySize == 0 || offset > _size)
            return 0;
        return (_size - offset) / entrySize;
    }

    // The part of the range at offset that lies inside the content, as a reader of
    // its own in the same byte order (empty when offset lies outside): offsets in
    // it count from offset.
    ByteReader slice(uint64_t offset, uint64_t len) const
    {
        if (!_bytes || offset > _size)
            return ByteReader(nullptr, 0, _bigEndian);
        const uint64_t kept = len < _size - offset ? len : _size - offset;
        return ByteReader(reinterpret_cast<const char*>(_bytes + offset), kept, _bigEndian);
    }

    bool u8(uint64_t offset, uint8_t* out) const { return load(offset, 1, out); }
    bool u16(uint64_t offset, uint16_t* out) const { return load(offset, 2, out); }
    bool u32(uint64_t offset, uint32_t* out) const { return load(offset, 4, out); }
    bool u64(uint64_t offset, uint64_t* out) const { return load(offset, 8, out); }

    // Loads that give 0 for a field outside the content, for callers that have
    // checked the enclosing structure already.
    uint16_t u16At(uint64_t offset) const { uint16_t v = 0; u16(offset, &v); return v; }
    uint32_t u32At(uint64_t offset) const { uint32_t v = 0; u32(offset, &v); return v; }
    uint64_t u64At(uint64_t offset) const { uint64_t v = 0; u64(offset, &v); return v; }

    // A NUL-terminated string starting at offset, bounded by limit (the end of its
    // table) and by the end of the content: it ends at its NUL or at whichever bound
    // comes first. Sets *len to 0 when the start lies outside.
    const char* string(uint64_t offset, uint64_t limit, uint64_t* len) const
    {
        *len = 0;
        if (limit > _size)
            limit = _size;
        if (offset >= limit)
            return "";
        const unsigned char* start = _bytes + offset;
        const void* end = std::memchr(start, 0, limit - offset);
        *len = end ? uint64_t(static_cast<const unsigned char*>(end) - start) : limit - offset;
        return reinterpret_cast<const char*>(start);
    }

private:
    template<typename T>
    bool load(uint64_t offset, unsigned width, T* out) const
    {
        const unsigned char* p = at(offset, width);
        if (!p)
            return false;
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            unsigned shift = _bigEndian ? 8 * (width - 1 - i) : 8 * i;
            v |= uint64_t(p[i]) << shift;
        }
        *out = T(v);
        return true;
    }

    const unsigned char* _bytes;
    uint64_t _size;
    bool _bigEndian;
};

#endif // BYTEREADER_H
