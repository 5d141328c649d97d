#ifndef DISASSEMBLYFIND_H
#define DISASSEMBLYFIND_H

#include "disassemblylistmodel.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Finding text in the rows of a disassembly list: symbol names, instruction
// texts and annotations, read from the records behind the rows, never from
// their formatted texts. The names the annotations are made of are gathered
// (and demangled) once, on the first find that needs them, and kept for the
// finds after it; the list must outlive its find.
class DisassemblyFind : private DisassemblyRowWords
{
public:
    explicit DisassemblyFind(const DisassemblyListModel& list) : model(list) {}
    DisassemblyFind(const DisassemblyFind&) = delete;
    DisassemblyFind& operator=(const DisassemblyFind&) = delete;

    // See DisassemblyListModel::findMatches.
    DisassemblyListModel::FindResult findMatches(const QByteArray& needle, int start, bool forward, int threads,
                                                 const std::atomic<bool>* cancel = nullptr) const;
    // The names the annotations of targets are made of (see
    // TargetNames::visitNames), and their C++ names demangled; gathered once,
    // when first needed, by as many threads as asked for.
    void gatherTargetNames(bool demangled, int threads) const;

private:
    using FindResult = DisassemblyListModel::FindResult;

    // One thread's walk for a needle: whether names match demangled too,
    // whether the needle holds none of the characters around an annotation's
    // name ('<', '>', '+', '-'), and what the annotations of the targets
    // met lately gave (a linked file's annotation depends on its target alone).
    // branchNames is false when no name a branch's annotation can give holds
    // the needle, so that branches need no look-up (see _branchNamesMayMatch).
    struct FindPass
    {
        FindPass(const QByteArray& folded, bool demangledToo, bool branchNamesToo);
        struct Memo
        {
            uint64_t target = ~uint64_t(0);
            size_t section = 0;
            bool matches = false;
        };
        const QByteArray& needle;
        const bool demangled;
        const bool branchNames;
        bool nameOnly = true;
        std::vector<Memo> memo;
    };
    bool _matches(Row row, FindPass& pass) const;
    bool _annotationMatches(Row row, const elfObjectDisas& record, FindPass& pass) const;
    bool _annotationTextMatches(const QByteArray& annotation, const FindPass& pass) const;
    bool _branchNamesMayMatch(const QByteArray& needle, bool demangled, int threads) const;
    // The matches of one piece of the list: their number, the first and the last.
    struct PieceMatches
    {
        qint64 count = 0;
        qint64 first = -1;
        qint64 last = -1;
    };
    PieceMatches _matchesIn(const QByteArray& needle, qint64 begin, qint64 end, bool demangled,
                            bool branchNames) const;

    const DisassemblyListModel& model;
    mutable std::once_flag targetNamesGathered;
    mutable std::once_flag targetNamesDemangled;
    mutable std::vector<const QByteArray*> targetNames;
    mutable std::vector<QByteArray> demangledTargetNames;
};

#endif // DISASSEMBLYFIND_H
