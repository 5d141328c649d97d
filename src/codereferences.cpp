#include "codereferences.h"

#include "disasasm.h"

#include <algorithm>
#include <limits>

namespace {

const unsigned kindBits = 3;
const uint32_t kindMask = (1u << kindBits) - 1;
const uint32_t maxOrigins = uint32_t(1) << (32 - kindBits);

// The reference an entry's target makes, or false when it makes none.
bool referenceKindOf(const disas_entry& entry, ReferenceKind* kind)
{
    switch (entry.targetUse) {
    case TargetUse::Branch:
        if (entry.kind == InstructionKind::Call)
            *kind = ReferenceKind::Call;
        else if (entry.kind == InstructionKind::ConditionalJump)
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

void ReferencePart::collect(const disas_entry* entries, int32_t count, uint32_t section)
{
    for (int32_t i = 0; i < count; ++i) {
        const disas_entry& entry = entries[i];
        ReferenceKind kind;
        if (referenceKindOf(entry, &kind))
            add(entry.address, section, entry.target, section, kind);
    }
}

void ReferencePart::add(uint64_t source, uint32_t sourceSection, uint64_t target, uint32_t targetSection,
                        ReferenceKind kind)
{
    if (!useOrigin(source, sourceSection, targetSection))
        return;
    const uint32_t origin = uint32_t(origins.size() - 1);
    references.push_back({target, uint32_t(source - origins.back().base), origin << kindBits | uint32_t(kind)});
}

void ReferenceIndex::append(ReferencePart&& part)
{
    if (part.origins.size() > maxOrigins - origins.size())
        return;
    const uint32_t shift = uint32_t(origins.size()) << kindBits;
    if (references.empty())
        references = std::move(part.references);
    else
        references.insert(references.end(), part.references.begin(), part.references.end());
    if (shift != 0) {
        for (size_t i = references.size() - part.references.size(); i < references.size(); ++i)
            references[i].originAndKind += shift;
    }
    origins.insert(origins.end(), part.origins.begin(), part.origins.end());
    part = ReferencePart();
}

uint32_t ReferenceIndex::targetSectionOf(const CodeReference& reference) const
{
    return origins[reference.originAndKind >> kindBits].targetSection;
}

// A stable sort keeps the order of addition among the references to one
// place. Files other than relocatable objects have one target section, and
// then the sections need no look-up while sorting.
void ReferenceIndex::finish()
{
    const bool oneSection = std::all_of(origins.begin(), origins.end(), [this](const ReferenceOrigin& o) {
        return o.targetSection == origins.front().targetSection;
    });
    if (oneSection) {
        std::stable_sort(references.begin(), references.end(),
                         [](const CodeReference& a, const CodeReference& b) { return a.target < b.target; });
    } else {
        std::stable_sort(references.begin(), references.end(), [this](const CodeReference& a, const CodeReference& b) {
            const uint32_t sa = targetSectionOf(a);
            const uint32_t sb = targetSectionOf(b);
            return sa != sb ? sa < sb : a.target < b.target;
        });
    }
    sections.clear();
    for (size_t i = 0; i < references.size(); ++i) {
        const uint32_t section = targetSectionOf(references[i]);
        if (sections.empty() || sections.back().section != section)
            sections.push_back({section, i, i});
        sections.back().end = i + 1;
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
