#include "disassemblyfind.h"

#include "codeannotations.h"
#include "demangling.h"
#include "disassemblysearch.h"
#include "elfdata.h"
#include "sharedwork.h"
#include "shownnames.h"

#include <algorithm>
#include <utility>

DisassemblyFind::FindPass::FindPass(const QByteArray& folded, bool demangledToo, bool branchNamesToo)
    : needle(folded), demangled(demangledToo), branchNames(branchNamesToo), memo(4096)
{
    for (char c : folded)
        nameOnly = nameOnly && c != '<' && c != '>' && c != '+' && c != '-';
}

bool DisassemblyFind::_matches(Row row, FindPass& pass) const
{
    const QByteArray& needle = pass.needle;
    switch (row.word & kindMask) {
    case SectionRow: {
        const QByteArray& name = model.sectionNames.at(qsizetype(row.word >> kindBits));
        return containsFolded(name.constData(), name.size(), needle);
    }
    case SymbolRow: {
        const QByteArray& name = recordOf<elfSymbol>(row.word)->name;
        if (containsFolded(name.constData(), name.size(), needle))
            return true;
        if (!pass.demangled)
            return false;
        const QByteArray& readable = model.symbolNames.text(size_t(row.index));
        return containsFolded(readable.constData(), readable.size(), needle);
    }
    default: {
        const elfObjectDisas record = row.code->at(row.index);
        return containsFolded(record.code.constData(), record.code.size(), needle) ||
               _annotationMatches(row, record, pass);
    }
    }
}

// Only instructions with a target or a relocation have an annotation; the
// others cost no look-up. Without a relocation the annotation names the
// target alone, so a target met again gives the answer it gave.
bool DisassemblyFind::_annotationMatches(Row row, const elfObjectDisas& record, FindPass& pass) const
{
    const size_t section = size_t(row.word >> kindBits);
    if (!model.annotations || section >= model.annotatedSections.size())
        return false;
    const bool relocated =
        !model.annotations
             ->relocationsAt(model.annotatedSections[section], record.address,
                             uint64_t(std::max<long long>(record.size, 0)))
             .empty();
    if (relocated)
        return _annotationTextMatches(model._annotationBytes(record, section), pass);
    if (record.targetUse == TargetUse::None || (record.targetUse == TargetUse::Branch && !pass.branchNames))
        return false;
    const uint64_t target = record.target;
    FindPass::Memo& memo = pass.memo[size_t((target ^ (target >> 11) ^ (section << 7)) & (pass.memo.size() - 1))];
    if (memo.target != target || memo.section != section)
        memo = {target, section, _annotationTextMatches(model._annotationBytes(record, section), pass)};
    return memo.matches;
}

// The demangled form shares what lies around the name with the form checked
// first, so a needle without those characters can only match in the name.
bool DisassemblyFind::_annotationTextMatches(const QByteArray& annotation, const FindPass& pass) const
{
    if (containsFolded(annotation.constData(), annotation.size(), pass.needle))
        return true;
    if (!pass.demangled || !annotation.contains("_Z"))
        return false;
    const auto known = [this](const QByteArray& name) { return model.symbolNames.known(name); };
    const qsizetype close = annotation.indexOf('>');
    // Only a place alone shares all but its name with the demangled form.
    if (pass.nameOnly && annotation.startsWith("<_Z") && close == annotation.size() - 1) {
        QByteArray name = annotation.mid(1, close - 1);
        const qsizetype distance = std::max(name.lastIndexOf("+0x"), name.lastIndexOf("-0x"));
        if (distance > 0)
            name.truncate(distance);
        QByteArray readable = known(name);
        if (readable.isEmpty())
            readable = demangledName(name).toUtf8();
        return containsFolded(readable.constData(), readable.size(), pass.needle);
    }
    const QByteArray readable = demangledAnnotation(annotation, known);
    return containsFolded(readable.constData(), readable.size(), pass.needle);
}

// The names are viewed where the model.annotations keep them; only the C++ names
// that no symbol row has are demangled here, by as many threads as asked for.
void DisassemblyFind::gatherTargetNames(bool demangled, int threads) const
{
    std::call_once(targetNamesGathered, [this] {
        if (model.annotations)
            model.annotations->names().visitNames([this](const QByteArray& name) { targetNames.push_back(&name); });
    });
    if (!demangled)
        return;
    model._demangleSymbols();
    std::call_once(targetNamesDemangled, [this, threads] {
        std::vector<QByteArray> readable(targetNames.size());
        const size_t piece = 4096;
        std::atomic<size_t> next{0};
        // A code piece's name "NAME+0xN" is shown with NAME demangled.
        const auto work = [&] {
            for (size_t begin = next.fetch_add(piece); begin < targetNames.size(); begin = next.fetch_add(piece)) {
                for (size_t i = begin; i < std::min(targetNames.size(), begin + piece); ++i) {
                    const QByteArray& whole = *targetNames[i];
                    if (!whole.startsWith("_Z"))
                        continue;
                    const qsizetype distance = whole.lastIndexOf("+0x");
                    const QByteArray name = distance > 0 ? whole.left(distance) : whole;
                    readable[i] = model.symbolNames.known(name);
                    if (readable[i].isEmpty())
                        readable[i] = demangledName(name).toUtf8();
                }
            }
        };
        runShared(std::clamp<size_t>(targetNames.size() / piece, 1, size_t(std::max(threads, 1))), work);
        for (QByteArray& text : readable) {
            if (!text.isEmpty())
                demangledTargetNames.push_back(std::move(text));
        }
    });
}

namespace {

const QByteArray& nameOf(const QByteArray* name)
{
    return *name;
}

const QByteArray& nameOf(const QByteArray& name)
{
    return name;
}

// Whether any of the names holds the needle, the names shared among threads.
template<typename Name>
bool anyHolds(const std::vector<Name>& names, const QByteArray& needle, int threads)
{
    const size_t piece = 4096;
    std::atomic<size_t> next{0};
    std::atomic<bool> found{false};
    const auto work = [&] {
        for (size_t begin = next.fetch_add(piece); begin < names.size() && !found.load();
             begin = next.fetch_add(piece)) {
            for (size_t i = begin; i < std::min(names.size(), begin + piece); ++i) {
                const QByteArray& name = nameOf(names[i]);
                if (containsFolded(name.constData(), name.size(), needle)) {
                    found = true;
                    return;
                }
            }
        }
    };
    runShared(std::clamp<size_t>(names.size() / piece, 1, size_t(std::max(threads, 1))), work);
    return found.load();
}

} // namespace

// A branch's annotation is "<NAME>" or "<NAME+0xN>", NAME one of the target
// names or its demangled form. A needle without '<', '>' or '+' that is no
// run of hexadecimal digits and 'x' can only lie inside NAME: when no name
// holds it, no branch's annotation does.
bool DisassemblyFind::_branchNamesMayMatch(const QByteArray& needle, bool demangled, int threads) const
{
    if (!model.annotations)
        return false;
    bool offsetLike = true;
    for (char c : needle) {
        if (c == '<' || c == '>' || c == '+')
            return true;
        offsetLike = offsetLike && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x');
    }
    if (offsetLike)
        return true;
    gatherTargetNames(demangled, threads);
    return anyHolds(targetNames, needle, threads) || (demangled && anyHolds(demangledTargetNames, needle, threads));
}

DisassemblyFind::PieceMatches DisassemblyFind::_matchesIn(const QByteArray& needle, qint64 begin,
                                                                    qint64 end, bool demangled,
                                                                    bool branchNames) const
{
    PieceMatches matches;
    FindPass pass(needle, demangled, branchNames);
    qint64 row = begin;
    model._walk(begin, end - begin, [&](Row at) {
        if (_matches(at, pass)) {
            ++matches.count;
            if (matches.first < 0)
                matches.first = row;
            matches.last = row;
        }
        ++row;
        return false;
    });
    return matches;
}

// Every row is walked, in pieces that threads take in turn, each noting its
// piece's count and first and last matches in a slot of its own; one piece
// boundary lies at the start, so that the pieces at or after it (going
// forward) or before it (going backward) give the match and its rank.
DisassemblyListModel::FindResult DisassemblyFind::findMatches(const QByteArray& needle, int start,
                                                                   bool forward, int threads,
                                                                   const std::atomic<bool>* cancel) const
{
    FindResult result;
    const qint64 count = qint64(model.totalRows);
    if (needle.isEmpty() || count == 0)
        return result;
    const qint64 first = std::clamp<qint64>(start, 0, count - 1);
    // Going forward the start row is the first looked at; going backward it is
    // the last of the rows before the cut.
    const qint64 cut = forward ? first : first + 1;
    const qint64 pieceRows = 65536;
    const bool demangled = demangledNamesShown();
    if (demangled)
        model._demangleSymbols();
    const bool branchNames = _branchNamesMayMatch(needle, demangled, threads);
    std::vector<std::pair<qint64, qint64>> pieces;
    for (qint64 begin = 0; begin < count;) {
        qint64 end = std::min(begin + pieceRows, count);
        if (begin < cut && cut < end)
            end = cut;
        pieces.push_back({begin, end});
        begin = end;
    }
    std::vector<PieceMatches> matches(pieces.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto work = [&] {
        for (size_t piece = next++; piece < pieces.size(); piece = next++) {
            if (cancel && cancel->load()) {
                stopped = true;
                return;
            }
            matches[piece] = _matchesIn(needle, pieces[piece].first, pieces[piece].second, demangled, branchNames);
        }
    };
    runShared(size_t(std::max<qint64>(1, std::min<qint64>(threads, qint64(pieces.size())))), work);
    if (stopped) {
        result.cancelled = true;
        return result;
    }

    std::vector<qint64> before(pieces.size() + 1, 0);
    for (size_t i = 0; i < pieces.size(); ++i)
        before[i + 1] = before[i] + matches[i].count;
    result.count = before.back();
    if (result.count == 0)
        return result;
    const auto take = [&](size_t piece, bool firstOfPiece) {
        result.row = int(firstOfPiece ? matches[piece].first : matches[piece].last);
        result.rank = before[piece] + (firstOfPiece ? 1 : matches[piece].count);
    };
    const size_t cutPiece = size_t(std::find_if(pieces.begin(), pieces.end(),
                                                [&](const std::pair<qint64, qint64>& p) { return p.first >= cut; }) -
                                   pieces.begin());
    // Round the ends: forward the pieces from the cut on, then those before it;
    // backward the pieces before the cut, last first, then those after it.
    for (size_t step = 0; step < pieces.size(); ++step) {
        const size_t piece = forward ? (cutPiece + step) % pieces.size()
                                     : (cutPiece + pieces.size() - 1 - step) % pieces.size();
        if (matches[piece].count > 0) {
            take(piece, forward);
            break;
        }
    }
    return result;
}
