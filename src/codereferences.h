#ifndef CODEREFERENCES_H
#define CODEREFERENCES_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CodeBlock;
struct TargetedInstruction;

// What a source does with the place it refers to. Relocation: a relocation at
// the source names the place (in relocatable objects).
enum class ReferenceKind : uint8_t { Call, Jump, ConditionalJump, Read, Write, Address, Relocation };

// A set of kinds, one bit (1 << kind) each.
using ReferenceKinds = uint32_t;
constexpr ReferenceKinds referenceKind(ReferenceKind kind)
{
    return ReferenceKinds(1) << unsigned(kind);
}
constexpr ReferenceKinds allReferenceKinds = (ReferenceKinds(1) << 7) - 1;

// One reference as a query hands it out. Sections tell apart the places of a
// relocatable object, where every section starts at address 0; in other files
// addresses are unique and the section is 0.
struct Reference
{
    uint64_t source = 0;
    uint64_t target = 0;
    uint32_t sourceSection = 0;
    uint32_t targetSection = 0;
    ReferenceKind kind = ReferenceKind::Call;

    bool operator==(const Reference& other) const
    {
        return source == other.source && target == other.target && sourceSection == other.sourceSection
               && targetSection == other.targetSection && kind == other.kind;
    }
};

// One reference as the index keeps it, 16 bytes: the source is an offset of at
// most 4 GiB from the base of an origin, which also holds both sections, and
// the origin's number shares a word with the kind.
struct CodeReference
{
    uint64_t target;
    uint32_t sourceOffset;
    uint32_t originAndKind; // origin << kindBits | kind
};
static_assert(sizeof(CodeReference) == 16, "a reference takes 16 bytes");

// Where the sources of a run of references lie.
struct ReferenceOrigin
{
    uint64_t base;
    uint32_t sourceSection;
    uint32_t targetSection;
};

// The references of one piece of decoded code, collected where it was decoded
// (a decode worker, on its chunk): it shares nothing, and pieces collected
// apart and appended to the index in run order give what one piece of all the
// code gives, however the code was cut.
class ReferencePart
{
public:
    // The direct branch targets and RIP-relative operands of the instructions
    // of one part of a block, in their order; the instructions and their
    // targets lie in section.
    void collect(const CodeBlock& block, size_t part, uint32_t section = 0);
    // The reference of one instruction with a target.
    void collect(const TargetedInstruction& instruction, uint32_t section = 0);

    // One reference of the caller's own finding, such as a relocation.
    void add(uint64_t source, uint32_t sourceSection, uint64_t target, uint32_t targetSection, ReferenceKind kind);

    // Leaves out the references added first whose sources lie below source:
    // those of instructions decoded from a start that the decode of their run
    // from its own start never reached.
    void dropSourcesBelow(uint64_t source);

    size_t size() const { return references.size(); }
    bool empty() const { return references.empty(); }

private:
    friend class ReferenceIndex;

    bool useOrigin(uint64_t source, uint32_t sourceSection, uint32_t targetSection);

    std::vector<CodeReference> references;
    std::vector<ReferenceOrigin> origins;
};

// All references of a file's code by the place they refer to. Parts are
// appended in run order, then finish() sorts them once; queries come after it.
// References to one place come in the order their parts and their sources
// were added, so the result never depends on how the work was spread.
class ReferenceIndex
{
public:
    // Takes the part's references after those appended before, and leaves the
    // part empty. A part beyond what the index can number (2^29 origins in
    // all) is dropped whole.
    void append(ReferencePart&& part);

    // With more than one thread, the references of most targets are cut by
    // target into pieces sorted side by side; the result is the same.
    void finish(int threads = 1);

    // The references to the size bytes at address in section (to the one byte
    // at address when size is 0 or 1), by target, then in the order added.
    std::vector<Reference> referencesTo(uint64_t address, uint64_t size = 1, uint32_t section = 0) const;
    // How many of them have one of kinds.
    size_t countTo(uint64_t address, uint64_t size = 1, uint32_t section = 0,
                   ReferenceKinds kinds = allReferenceKinds) const;

    size_t size() const { return appended; }
    // The memory the index holds, for its figures.
    size_t bytesHeld() const;

private:
    struct TargetSection
    {
        uint32_t section;
        size_t begin;
        size_t end;
    };

    std::pair<const CodeReference*, const CodeReference*> range(uint64_t address, uint64_t size,
                                                                uint32_t section) const;
    Reference resolved(const CodeReference& reference) const;

    std::vector<std::vector<CodeReference>> blocks; // the parts' references, until finish()
    size_t appended = 0;                             // references in all, appended or sorted
    std::vector<CodeReference> references;           // by target section and target, after finish()
    std::vector<ReferenceOrigin> origins;
    std::vector<TargetSection> sections;             // by section, after finish()
};

#endif // CODEREFERENCES_H
