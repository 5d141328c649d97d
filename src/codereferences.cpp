#include "codereferences.h"

#include "disasasm.h"
#include "elfsymbolmodel.h"
#include "sharedwork.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <system_error>
#include <thread>

namespace {

const unsigned kindBits = 3;
const uint32_t kindMask = (1u << kindBits) - 1;
const uint32_t maxOrigins = uint32_t(1) << (32 - kindBits);

// The reference an instruction's target makes, or false when it makes none.
bool referenceKindOf(InstructionKind instruction, TargetUse use, ReferenceKind* kind)
{
    switch (use) {
    case TargetUse::Branch:
        if (instruction == InstructionKind::Call)
            *kind = ReferenceKind::Call;
        else if (instruction == InstructionKind::ConditionalJump)
            *kind = ReferenceKind::ConditionalJump;
        else
            *kind = ReferenceKind::Jump;
        return true;
    case TargetUse::Read:
        *kind = ReferenceKind::Read;
        return true;
    case TargetUse::Write:
        *kind = ReferenceKind::Write;
        return true;
    case TargetUse::Address:
        *kind = ReferenceKind::Address;
        return true;
    default:
        return false;
    }
}

bool byTarget(const CodeReference& a, const CodeReference& b)
{
    return a.target < b.target;
}

// Orders by target section, then target, where references to several sections
// are mixed; a reference's section is its origin's.
struct BySectionAndTarget
{
    const std::vector<ReferenceOrigin>* origins;

    uint32_t sectionOf(const CodeReference& r) const { return (*origins)[r.originAndKind >> kindBits].targetSection; }
    bool operator()(const CodeReference& a, const CodeReference& b) const
    {
        const uint32_t sa = sectionOf(a);
        const uint32_t sb = sectionOf(b);
        return sa != sb ? sa < sb : a.target < b.target;
    }
};

bool oneTargetSection(const std::vector<ReferenceOrigin>& origins)
{
    return std::all_of(origins.begin(), origins.end(),
                       [&](const ReferenceOrigin& o) { return o.targetSection == origins.front().targetSection; });
}

using Blocks = std::vector<std::vector<CodeReference>>;

// Sorts a run of references whose targets lie less than 2^32 above low, stably:
// least significant digit first, in as few passes of at most 10 bits as the
// distances need (wider digits scatter to more places than the caches hold),
// all counts from one read. scratch has room for count references.
void radixSortNear(CodeReference* run, CodeReference* scratch, size_t count, uint64_t low, uint64_t high)
{
    unsigned bits = 0;
    while (bits < 64 && ((high - low) >> bits) != 0)
        ++bits;
    const unsigned passes = (bits + 9) / 10;
    if (passes == 0)
        return;
    const unsigned digitBits = (bits + passes - 1) / passes;
    const size_t digits = size_t(1) << digitBits;
    const uint64_t mask = digits - 1;
    std::vector<size_t> counts(size_t(passes) * digits, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t distance = run[i].target - low;
        for (unsigned pass = 0; pass < passes; ++pass)
            ++counts[pass * digits + ((distance >> (pass * digitBits)) & mask)];
    }
    CodeReference* from = run;
    CodeReference* to = scratch;
    for (unsigned pass = 0; pass < passes; ++pass) {
        size_t* offsets = &counts[pass * digits];
        size_t next = 0;
        for (size_t d = 0; d < digits; ++d) {
            const size_t here = offsets[d];
            offsets[d] = next;
            next += here;
        }
        for (size_t i = 0; i < count; ++i)
            to[offsets[((from[i].target - low) >> (pass * digitBits)) & mask]++] = from[i];
        std::swap(from, to);
    }
    if (from != run)
        std::copy(from, from + count, run);
}

// A sample of about a thousand targets spread over the blocks, sorted.
std::vector<uint64_t> sampledTargets(const Blocks& blocks, size_t count)
{
    const size_t stride = std::max<size_t>(count / 1024, 1);
    std::vector<uint64_t> targets;
    size_t next = 0;
    size_t blockStart = 0;
    for (const std::vector<CodeReference>& block : blocks) {
        for (; next - blockStart < block.size(); next += stride)
            targets.push_back(block[next - blockStart].target);
        blockStart += block.size();
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

// Where most targets lie, as the lowest and the width: the range from the 0.5th
// to the 99.5th percentile of the sample, less than 4 GiB wide.
std::pair<uint64_t, uint64_t> usualTargets(const std::vector<uint64_t>& targets)
{
    const size_t tail = targets.size() / 200;
    const uint64_t low = targets[tail];
    const uint64_t high = targets[targets.size() - 1 - tail];
    return {low, std::min<uint64_t>(high - low, std::numeric_limits<uint32_t>::max())};
}

std::vector<CodeReference> joined(Blocks* blocks, size_t count)
{
    std::vector<CodeReference> all;
    all.reserve(count);
    for (std::vector<CodeReference>& block : *blocks) {
        all.insert(all.end(), block.begin(), block.end());
        block = std::vector<CodeReference>();
    }
    blocks->clear();
    return all;
}

// Runs task(0) .. task(count - 1), each on a thread of its own but the first,
// which runs here; a task whose thread cannot be started runs here too. What
// a task throws is thrown here once all have returned.
template<typename Task>
void runSideBySide(size_t count, const Task& task)
{
    WorkFailure failure;
    std::deque<AsideWork> threads;
    for (size_t i = 1; i < count; ++i)
        threads.emplace_back([&task, i] { task(i); });
    if (count > 0)
        failure.run([&] { task(0); });
    for (AsideWork& thread : threads)
        failure.run([&] { thread.join(); });
    failure.rethrow();
}

// The same cut into pieces by target, each sorted on a thread of its own:
// those below and above where most targets lie by comparison, those between
// in as many pieces as threads, split at the sample's quantiles, by digits.
// The blocks are counted and scattered side by side too, each thread taking a
// run of them: thread by thread and block by block each piece keeps the
// order of addition, so the whole is stably sorted.
std::vector<CodeReference> sortedInPieces(Blocks* blocks, size_t count, const std::vector<uint64_t>& sample,
                                          int threads)
{
    const std::pair<uint64_t, uint64_t> usual = usualTargets(sample);
    const uint64_t low = usual.first;
    const uint64_t width = usual.second;
    const size_t middle = size_t(std::min(threads, 16));
    // The first target of each middle piece after the first.
    std::vector<uint64_t> splits;
    for (size_t i = 1; i < middle; ++i) {
        const uint64_t split = sample[i * sample.size() / middle];
        if (split > low && split - low <= width && (splits.empty() || split > splits.back()))
            splits.push_back(split);
    }
    const size_t pieces = splits.size() + 3; // below, the middle ones, above
    const auto pieceOf = [&](uint64_t target) -> size_t {
        if (target < low)
            return 0;
        if (target - low > width)
            return pieces - 1;
        return 1 + size_t(std::upper_bound(splits.begin(), splits.end(), target) - splits.begin());
    };

    // Thread t takes blocks [firstBlock[t], firstBlock[t + 1]), about as many
    // references as the others.
    const size_t workers = std::max<size_t>(1, std::min<size_t>(size_t(threads), blocks->size()));
    std::vector<size_t> firstBlock(1, 0);
    firstBlock.resize(workers + 1, blocks->size());
    size_t seen = 0;
    size_t worker = 1;
    for (size_t b = 0; b < blocks->size() && worker < workers; ++b) {
        seen += (*blocks)[b].size();
        while (worker < workers && seen >= worker * count / workers)
            firstBlock[worker++] = b + 1;
    }
    struct Tally
    {
        std::vector<size_t> counts;
        std::vector<uint64_t> lows;
        std::vector<uint64_t> highs;
    };
    std::vector<Tally> tallies(workers, Tally{std::vector<size_t>(pieces, 0),
                                              std::vector<uint64_t>(pieces, std::numeric_limits<uint64_t>::max()),
                                              std::vector<uint64_t>(pieces, 0)});
    runSideBySide(workers, [&](size_t t) {
        Tally& tally = tallies[t];
        for (size_t b = firstBlock[t]; b < firstBlock[t + 1]; ++b) {
            for (const CodeReference& r : (*blocks)[b]) {
                const size_t piece = pieceOf(r.target);
                ++tally.counts[piece];
                tally.lows[piece] = std::min(tally.lows[piece], r.target);
                tally.highs[piece] = std::max(tally.highs[piece], r.target);
            }
        }
    });
    // Where each thread's references of each piece go, and each piece's range.
    std::vector<size_t> begins(pieces + 1, 0);
    std::vector<std::vector<size_t>> places(workers, std::vector<size_t>(pieces, 0));
    std::vector<uint64_t> lows(pieces, std::numeric_limits<uint64_t>::max());
    std::vector<uint64_t> highs(pieces, 0);
    size_t next = 0;
    for (size_t piece = 0; piece < pieces; ++piece) {
        begins[piece] = next;
        for (size_t t = 0; t < workers; ++t) {
            places[t][piece] = next;
            next += tallies[t].counts[piece];
            lows[piece] = std::min(lows[piece], tallies[t].lows[piece]);
            highs[piece] = std::max(highs[piece], tallies[t].highs[piece]);
        }
    }
    begins[pieces] = next;
    std::vector<CodeReference> all(count);
    runSideBySide(workers, [&](size_t t) {
        std::vector<size_t>& place = places[t];
        for (size_t b = firstBlock[t]; b < firstBlock[t + 1]; ++b) {
            for (const CodeReference& r : (*blocks)[b])
                all[place[pieceOf(r.target)]++] = r;
            (*blocks)[b] = std::vector<CodeReference>();
        }
    });
    blocks->clear();
    runSideBySide(pieces, [&](size_t piece) {
        CodeReference* first = all.data() + begins[piece];
        const size_t size = begins[piece + 1] - begins[piece];
        if (piece == 0 || piece == pieces - 1) {
            std::stable_sort(first, first + size, byTarget);
        } else if (size > 0) {
            std::vector<CodeReference> scratch(size);
            radixSortNear(first, scratch.data(), size, lows[piece], highs[piece]);
        }
    });
    return all;
}

// The blocks' references in one array, sorted stably by target; the blocks
// are released on the way. Code refers mostly to the few MiB of its own file,
// so the references to where most targets lie are sorted by the digits of
// their targets, and the rest (wild targets, mostly of data decoded as code)
// by comparison, before and after them.
std::vector<CodeReference> sortedByTarget(Blocks* blocks, size_t count, int threads)
{
    if (count < 4096) {
        std::vector<CodeReference> all = joined(blocks, count);
        std::stable_sort(all.begin(), all.end(), byTarget);
        return all;
    }
    const std::vector<uint64_t> sample = sampledTargets(*blocks, count);
    if (threads > 1)
        return sortedInPieces(blocks, count, sample, threads);
    const std::pair<uint64_t, uint64_t> usual = usualTargets(sample);
    const uint64_t low = usual.first;
    const uint64_t width = usual.second;
    const auto near = [low, width](uint64_t target) { return target >= low && target - low <= width; };
    size_t below = 0;
    size_t within = 0;
    uint64_t nearLow = std::numeric_limits<uint64_t>::max();
    uint64_t nearHigh = 0;
    for (const std::vector<CodeReference>& block : *blocks) {
        for (const CodeReference& r : block) {
            if (near(r.target)) {
                ++within;
                nearLow = std::min(nearLow, r.target);
                nearHigh = std::max(nearHigh, r.target);
            } else {
                below += r.target < low;
            }
        }
    }
    std::vector<CodeReference> all(count);
    size_t places[3] = {0, below, below + within};
    for (std::vector<CodeReference>& block : *blocks) {
        for (const CodeReference& r : block)
            all[places[near(r.target) ? 1 : r.target < low ? 0 : 2]++] = r;
        block = std::vector<CodeReference>();
    }
    blocks->clear();
    const auto first = all.begin();
    std::stable_sort(first, first + ptrdiff_t(below), byTarget);
    std::stable_sort(first + ptrdiff_t(below + within), all.end(), byTarget);
    std::vector<CodeReference> scratch(within);
    radixSortNear(all.data() + below, scratch.data(), within, nearLow, nearHigh);
    return all;
}

} // namespace

// The last origin serves while the sections match and the source lies within
// 4 GiB above its base; otherwise a new one starts at the source. False when
// the part holds as many origins as a reference can number.
bool ReferencePart::useOrigin(uint64_t source, uint32_t sourceSection, uint32_t targetSection)
{
    if (!origins.empty()) {
        const ReferenceOrigin& last = origins.back();
        if (last.sourceSection == sourceSection && last.targetSection == targetSection && source >= last.base
            && source - last.base <= std::numeric_limits<uint32_t>::max())
            return true;
    }
    if (origins.size() >= maxOrigins)
        return false;
    origins.push_back({source, sourceSection, targetSection});
    return true;
}

// Only the instructions with a target are visited, from the block's side table.
void ReferencePart::collect(const CodeBlock& block, size_t part, uint32_t section)
{
    block.forEachTarget(block.part(part), [&](const TargetedInstruction& instruction) { collect(instruction, section); });
}

void ReferencePart::collect(const TargetedInstruction& instruction, uint32_t section)
{
    ReferenceKind kind;
    if (referenceKindOf(instruction.kind, instruction.targetUse, &kind))
        add(instruction.address, section, instruction.target, section, kind);
}

void ReferencePart::add(uint64_t source, uint32_t sourceSection, uint64_t target, uint32_t targetSection,
                        ReferenceKind kind)
{
    if (!useOrigin(source, sourceSection, targetSection))
        return;
    const uint32_t origin = uint32_t(origins.size() - 1);
    references.push_back({target, uint32_t(source - origins.back().base), origin << kindBits | uint32_t(kind)});
}

void ReferencePart::dropSourcesBelow(uint64_t source)
{
    size_t kept = 0;
    while (kept < references.size()) {
        const CodeReference& r = references[kept];
        if (origins[r.originAndKind >> kindBits].base + r.sourceOffset >= source)
            break;
        ++kept;
    }
    references.erase(references.begin(), references.begin() + ptrdiff_t(kept));
}

void ReferenceIndex::append(ReferencePart&& part)
{
    if (part.empty() || part.origins.size() > maxOrigins - origins.size()) {
        part = ReferencePart();
        return;
    }
    const uint32_t shift = uint32_t(origins.size()) << kindBits;
    for (size_t i = 0; shift != 0 && i < part.references.size(); ++i)
        part.references[i].originAndKind += shift;
    appended += part.references.size();
    blocks.push_back(std::move(part.references));
    origins.insert(origins.end(), part.origins.begin(), part.origins.end());
    part = ReferencePart();
}

// The order of addition holds among the references to one place. Files other
// than relocatable objects have one target section, and then the sections need
// no look-up while sorting; objects are small.
void ReferenceIndex::finish(int threads)
{
    if (!references.empty()) {
        blocks.insert(blocks.begin(), std::move(references));
        references = std::vector<CodeReference>();
    }
    sections.clear();
    if (oneTargetSection(origins)) {
        references = sortedByTarget(&blocks, appended, threads);
        if (!references.empty())
            sections.push_back({origins.front().targetSection, 0, references.size()});
    } else {
        references = joined(&blocks, appended);
        const BySectionAndTarget order{&origins};
        std::stable_sort(references.begin(), references.end(), order);
        for (size_t i = 0; i < references.size(); ++i) {
            const uint32_t section = order.sectionOf(references[i]);
            if (sections.empty() || sections.back().section != section)
                sections.push_back({section, i, i});
            sections.back().end = i + 1;
        }
    }
    references.shrink_to_fit();
    origins.shrink_to_fit();
}

std::pair<const CodeReference*, const CodeReference*> ReferenceIndex::range(uint64_t address, uint64_t size,
                                                                            uint32_t section) const
{
    const auto found = std::lower_bound(sections.begin(), sections.end(), section,
                                        [](const TargetSection& s, uint32_t wanted) { return s.section < wanted; });
    if (found == sections.end() || found->section != section)
        return {nullptr, nullptr};
    const CodeReference* begin = references.data() + found->begin;
    const CodeReference* end = references.data() + found->end;
    const auto below = [](const CodeReference& r, uint64_t wanted) { return r.target < wanted; };
    const CodeReference* first = std::lower_bound(begin, end, address, below);
    const uint64_t span = std::max<uint64_t>(size, 1);
    if (span > std::numeric_limits<uint64_t>::max() - address)
        return {first, end};
    return {first, std::lower_bound(first, end, address + span, below)};
}

Reference ReferenceIndex::resolved(const CodeReference& reference) const
{
    const ReferenceOrigin& origin = origins[reference.originAndKind >> kindBits];
    Reference r;
    r.source = origin.base + reference.sourceOffset;
    r.target = reference.target;
    r.sourceSection = origin.sourceSection;
    r.targetSection = origin.targetSection;
    r.kind = ReferenceKind(reference.originAndKind & kindMask);
    return r;
}

std::vector<Reference> ReferenceIndex::referencesTo(uint64_t address, uint64_t size, uint32_t section) const
{
    const auto found = range(address, size, section);
    std::vector<Reference> result;
    result.reserve(size_t(found.second - found.first));
    for (const CodeReference* r = found.first; r != found.second; ++r)
        result.push_back(resolved(*r));
    return result;
}

size_t ReferenceIndex::countTo(uint64_t address, uint64_t size, uint32_t section, ReferenceKinds kinds) const
{
    const auto found = range(address, size, section);
    size_t count = 0;
    for (const CodeReference* r = found.first; r != found.second; ++r)
        count += (kinds >> (r->originAndKind & kindMask)) & 1;
    return count;
}

size_t ReferenceIndex::bytesHeld() const
{
    return references.capacity() * sizeof(CodeReference) + origins.capacity() * sizeof(ReferenceOrigin)
           + sections.capacity() * sizeof(TargetSection);
}
