#ifndef SYMBOLCODE_H
#define SYMBOLCODE_H

#include "codeblock.h"

#include <QtGlobal>

#include <cstdint>
#include <iterator>
#include <vector>

// The instructions of one symbol, in order: a few pieces of blocks, so that
// at(i) makes its record after a search over the pieces, at once for the
// usual symbol of one piece. Valid while its store lives.
class SymbolCode
{
public:
    qsizetype size() const { return count; }
    bool isEmpty() const { return count == 0; }
    elfObjectDisas at(qsizetype index) const;
    elfObjectDisas first() const { return at(0); }
    elfObjectDisas last() const { return at(count - 1); }
    // The address alone, for searches by address; the size alone, for where
    // the code ends.
    uint64_t addressAt(qsizetype index) const;
    long long sizeAt(qsizetype index) const
    {
        const Piece& piece = _pieceOf(index);
        return piece.block->sizeOf(piece.first + uint32_t(index - piece.begin));
    }
    // addressAt(0), and addressAt and sizeAt of the last instruction, kept as
    // the code is filed: a list of a hundred thousand symbols takes their spans
    // without reading a block of each.
    uint64_t firstAddress() const { return firstStart; }
    uint64_t lastAddress() const { return lastStart; }
    long long lastSize() const { return lastLength; }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = elfObjectDisas;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = elfObjectDisas;

        const_iterator(const SymbolCode* over, qsizetype at) : code(over), index(at) {}
        elfObjectDisas operator*() const { return code->at(index); }
        const_iterator& operator++()
        {
            ++index;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index == other.index; }
        bool operator!=(const const_iterator& other) const { return index != other.index; }

    private:
        const SymbolCode* code;
        qsizetype index;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, count); }

private:
    friend class ElfSymbolModel;

    struct Piece
    {
        const CodeBlock* block;
        uint32_t part;
        uint32_t first;  // record in the block
        qsizetype begin; // index in the symbol of that record
    };

    void _append(const CodeBlock* block, uint32_t part, uint32_t first, uint32_t records);
    const Piece& _pieceOf(qsizetype index) const;

    std::vector<Piece> pieces;
    qsizetype count = 0;
    uint64_t firstStart = 0;
    uint64_t lastStart = 0;
    long long lastLength = 0;
};

#endif // SYMBOLCODE_H
