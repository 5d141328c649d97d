// What the decoder says of each instruction (its kind, its target and what the
// target is to it), checked against objdump, and the index of references built
// from it.
#include "codereferences.h"
#include "disasasm.h"
#include "elfdata.h"
#include "openedelf.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QtTest>

#include <limits>
#include <map>
#include <memory>

namespace {

// Marks a target that the text does not print. Zero would not do, because it is a real address in
// an object file.
const uint64_t noTarget = std::numeric_limits<uint64_t>::max();

// One instruction as objdump prints it, with what its text says of it.
struct Printed
{
    uint64_t address = 0;
    QByteArray bytes;
    QString text;
    QString mnemonic;
    InstructionKind kind = InstructionKind::Other;
    uint64_t branchTarget = noTarget; // a direct branch's printed target
    uint64_t memoryTarget = noTarget; // the "# 0x..." of a RIP-relative operand
};

// Instructions following one another without a gap, as objdump decoded them.
struct PrintedRun
{
    // While a run is filled, bytes is the concatenation of its instructions' bytes, so address +
    // bytes.size() is where the next one has to begin. A run may also stay empty.
    QString section;
    uint64_t address = 0;
    QByteArray bytes;
    std::vector<Printed> instructions;
};

// objdump prints prefixes as words of their own before the mnemonic. They must be skipped, or "bnd
// jmp" would be classified by bnd and come out as no jump.
bool isPrefix(const QString& word)
{
    static const QStringList prefixes{"bnd",   "notrack", "rep",  "repz", "repnz", "repe", "repne",
                                      "lock",  "data16",  "addr32", "cs", "ds",    "es",   "ss",
                                      "fs",    "gs",      "xacquire", "xrelease"};
    return prefixes.contains(word) || word.startsWith(QLatin1String("rex")) || word.startsWith(QLatin1Char('{'));
}

InstructionKind kindOfMnemonic(const QString& m)
{
    // jmp has to be tested before the plain j below, which would otherwise turn it into a
    // conditional jump.
    if (m.startsWith(QLatin1String("jmp")) || m.startsWith(QLatin1String("ljmp")))
        return InstructionKind::Jump;
    // The letter j covers je, jne and jrcxz. Matching by beginning also takes the suffixed forms,
    // such as callq and retq further down, while syscall and iret stay other.
    if (m.startsWith(QLatin1Char('j')) || m.startsWith(QLatin1String("loop")) || m == QLatin1String("xbegin"))
        return InstructionKind::ConditionalJump;
    if (m.startsWith(QLatin1String("call")) || m.startsWith(QLatin1String("lcall")))
        return InstructionKind::Call;
    if (m.startsWith(QLatin1String("ret")) || m.startsWith(QLatin1String("lret")))
        return InstructionKind::Return;
    return InstructionKind::Other;
}

Printed printed(uint64_t address, const QByteArray& bytes, const QString& text)
{
    // The address objdump computes for a RIP-relative operand, printed after a # with or without
    // 0x.
    static const QRegularExpression comment(QStringLiteral("#\\s+(?:0x)?([0-9a-f]+)"));
    // Anchored at both ends, so the operand has to be a bare address with at most a symbol after
    // it: "401136 <main>" matches, "*%rax" does not.
    static const QRegularExpression direct(QStringLiteral("^(?:0x)?([0-9a-f]+)( <[^>]*>)?$"));
    Printed p;
    p.address = address;
    p.bytes = bytes;
    p.text = text;
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    while (!words.isEmpty() && isPrefix(words.first()))
        words.removeFirst();
    // Taking the mnemonic out leaves the operands alone in words, which the match for a direct
    // target relies on. A text without words gives an empty mnemonic and the kind other.
    p.mnemonic = words.isEmpty() ? QString() : words.takeFirst();
    p.kind = kindOfMnemonic(p.mnemonic);
    const QRegularExpressionMatch m = comment.match(text);
    // The comment is looked at first: a call through memory such as "call *0x10(%rip) # 1016" is a
    // call with a memory target, not a direct one. At most one of the two targets is therefore
    // set.
    if (m.hasMatch()) {
        p.memoryTarget = m.captured(1).toULongLong(nullptr, 16);
    } else if (p.kind != InstructionKind::Other && p.kind != InstructionKind::Return) {
        const QRegularExpressionMatch d = direct.match(words.join(QLatin1Char(' ')));
        if (d.hasMatch())
            p.branchTarget = d.captured(1).toULongLong(nullptr, 16);
    }
    return p;
}

// objdump's instructions of every code section, cut into runs where one does
// not begin where the last ended, and at every symbol, where objdump starts
// anew and decodes no instruction past the symbol's end.
std::vector<PrintedRun> readObjdumpRuns(const QString& path)
{
    static const QRegularExpression sectionLine(QStringLiteral("^Disassembly of section (\\S+):$"));
    static const QRegularExpression symbolLine(QStringLiteral("^[0-9a-f]+ <.*>:$"));
    static const QRegularExpression instruction(QStringLiteral("^\\s*([0-9a-f]+):\\t([0-9a-f ]+?)\\s*\\t(.*)$"));
    std::vector<PrintedRun> runs;
    QString section;
    const QStringList lines = runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-d", "-w", "-z", path}).split('\n');
    for (const QString& line : lines) {
        const QRegularExpressionMatch header = sectionLine.match(line);
        if (header.hasMatch()) {
            section = header.captured(1);
            runs.push_back({section, 0, {}, {}});
            continue;
        }
        if (symbolLine.match(line).hasMatch() && !runs.empty()) {
            runs.push_back({section, 0, {}, {}});
            continue;
        }
        const QRegularExpressionMatch m = instruction.match(line);
        if (!m.hasMatch() || runs.empty())
            continue;
        const uint64_t address = m.captured(1).toULongLong(nullptr, 16);
        const QByteArray bytes = QByteArray::fromHex(m.captured(2).toLatin1());
        PrintedRun* run = &runs.back();
        if (!run->instructions.empty() && run->address + uint64_t(run->bytes.size()) != address) {
            runs.push_back({section, 0, {}, {}});
            run = &runs.back();
        }
        if (run->instructions.empty())
            run->address = address;
        run->bytes += bytes;
        run->instructions.push_back(printed(address, bytes, m.captured(3)));
    }
    return runs;
}

// The runs of a fixture, read once for every row that compares with them.
const std::vector<PrintedRun>& objdumpRuns(const QString& path)
{
    static std::map<QString, std::vector<PrintedRun>> read;
    auto found = read.find(path);
    if (found == read.end())
        found = read.emplace(path, readObjdumpRuns(path)).first;
    return found->second;
}

// The bytes decoded into a block, as a decode worker decodes its chunk.
CodeBlock decodedBlock(const QByteArray& bytes, uint64_t address)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    CodeBlock block;
    block.startPart(address, data);
    BlockFiller filler(&block);
    disas_decode(&filler, data, address, uint64_t(bytes.size()), uint64_t(bytes.size()));
    return block;
}

// The block's instructions in order, as the stores hand them out; valid while
// the block and the decoded bytes live.
std::vector<elfObjectDisas> recordsOf(const CodeBlock& block)
{
    std::vector<elfObjectDisas> records;
    for (size_t index = 0; index < block.partCount(); ++index) {
        const CodeBlock::Part& part = block.part(index);
        for (uint32_t record = part.firstRecord; record < part.firstRecord + part.count; ++record)
            records.push_back(block.instruction(part, record));
    }
    return records;
}

// The enum value is the index into the names, so this array has to follow the order of
// InstructionKind. A new kind needs a name here.
const char* kindName(InstructionKind kind)
{
    static const char* const names[] = {"other", "jump", "cjump", "call", "return"};
    return names[int(kind)];
}

// Indexed by the enum value as well, so it has to follow the order of TargetUse.
const char* useName(TargetUse use)
{
    static const char* const names[] = {"none", "branch", "read", "write", "address"};
    return names[int(use)];
}

// What the decoder reported, in the words objdump's text is turned into.
QString reported(InstructionKind kind, TargetUse use, uint64_t target)
{
    // Without a use the target has no meaning, so it is left out of the text and not compared.
    if (use == TargetUse::None)
        return QString::fromLatin1(kindName(kind));
    return QStringLiteral("%1 %2 %3").arg(kindName(kind), useName(use)).arg(target, 0, 16);
}

// What the target of a RIP-relative operand is to the instructions whose
// text tells it: lea takes its address, a move or setcc with the memory last
// (AT&T puts the destination last) writes it, a move from it reads it. For
// the rest the text tells only that the memory is used.
QString expectedUse(const Printed& p)
{
    if (p.mnemonic == QLatin1String("lea"))
        return QStringLiteral("address");
    // The beginning covers the whole family, movaps and movzbl as well as mov, and vmov the VEX
    // and EVEX forms.
    const bool move = p.mnemonic.startsWith(QLatin1String("mov")) || p.mnemonic.startsWith(QLatin1String("vmov"));
    // The text is cut at the # so that it ends with the last operand. "mov %eax,0x10(%rip)" then
    // ends in (%rip) and is a write; "mov 0x10(%rip),%eax" does not and is a read.
    const QString operands = p.text.section(QLatin1Char('#'), 0, 0).trimmed();
    const bool memoryLast = operands.endsWith(QLatin1String("(%rip)")) || operands.endsWith(QLatin1String("(%eip)"));
    if (p.mnemonic.startsWith(QLatin1String("set")))
        return QStringLiteral("write");
    if (move)
        return memoryLast ? QStringLiteral("write") : QStringLiteral("read");
    // Empty stands for "the text does not tell", as for add or cmp, and the callers give it their
    // own meaning.
    return QString();
}

// Builds the words that reported should give. A direct branch comes first, then an instruction
// without a target, then one with a memory operand.
QString expected(const Printed& p, TargetUse decodedUse)
{
    if (p.branchTarget != noTarget)
        return QStringLiteral("%1 branch %2").arg(kindName(p.kind)).arg(p.branchTarget, 0, 16);
    if (p.memoryTarget == noTarget)
        return QString::fromLatin1(kindName(p.kind));
    QString use = expectedUse(p);
    // Where the text leaves the direction open, the decoder's own read or write is accepted. An
    // address, a branch or no use at all is not: the expected text then says "read or write",
    // which no report equals.
    if (use.isEmpty() && (decodedUse == TargetUse::Read || decodedUse == TargetUse::Write))
        use = QString::fromLatin1(useName(decodedUse));
    return QStringLiteral("%1 %2 %3").arg(kindName(p.kind), use.isEmpty() ? QStringLiteral("read or write") : use)
        .arg(p.memoryTarget, 0, 16);
}

// The references of every run, each run one part, collected as a decode
// worker collects them.
ReferenceIndex indexOf(const std::vector<PrintedRun>& runs)
{
    ReferenceIndex index;
    for (const PrintedRun& run : runs) {
        const uint64_t length = uint64_t(run.bytes.size());
        index.append(referencesOfCode(reinterpret_cast<const unsigned char*>(run.bytes.constData()), run.address,
                                      length, length));
    }
    index.finish();
    return index;
}

// The same runs decoded in parts of chunk bytes each, every part of its own.
ReferenceIndex indexInChunks(const std::vector<PrintedRun>& runs, uint64_t chunk)
{
    ReferenceIndex index;
    for (const PrintedRun& run : runs) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(run.bytes.constData());
        const uint64_t length = uint64_t(run.bytes.size());
        uint64_t done = 0;
        while (done < length) {
            uint64_t decoded = 0;
            ReferencePart part = referencesOfCode(bytes + done, run.address + done, length - done, chunk, &decoded);
            if (decoded == 0)
                break;
            index.append(std::move(part));
            done += decoded;
        }
    }
    index.finish();
    return index;
}

// The range starts at 0 and is 2^64 - 1 long, so it reaches every target but the very last
// address. A caller that may have a target there has to ask for it separately.
std::vector<Reference> everyReference(const ReferenceIndex& index, uint32_t section = 0)
{
    return index.referencesTo(0, std::numeric_limits<uint64_t>::max(), section);
}

// Both fields stay 0 when the name is not found, so callers check the one they need. In an object
// file 0 is also a valid address.
struct ObjectSymbol
{
    uint64_t address = 0;
    uint64_t size = 0;
};

// A symbol's address and size from objdump's symbol table.
ObjectSymbol objdumpSymbol(const QString& path, const QString& name)
{
    const QStringList lines = runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-t", path}).split('\n');
    for (const QString& line : lines) {
        // A symbol line ends with the section, the size and the name. The flags in the middle vary
        // in number, so the size is counted from the end.
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.size() >= 5 && words.last() == name)
            return {words.first().toULongLong(nullptr, 16), words.at(words.size() - 2).toULongLong(nullptr, 16)};
    }
    return {};
}

// Turns the text's use into the index's kind. Where the text does not tell, the reference counts
// as a read.
ReferenceKind referenceKindOfText(const Printed& p)
{
    const QString use = expectedUse(p);
    if (use == QLatin1String("address"))
        return ReferenceKind::Address;
    return use == QLatin1String("write") ? ReferenceKind::Write : ReferenceKind::Read;
}

} // namespace

class TestReferences : public QObject
{
    Q_OBJECT

private slots:
    void reportsKindAndTarget_data();
    void reportsKindAndTarget();
    void agreesWithObjdump_data();
    void agreesWithObjdump();

    void countsCallSitesOfEachFunction_data();
    void countsCallSitesOfEachFunction();
    void takesAnObjectsReferencesFromItsRelocations();
    void listsReferencesToDataObject_data();
    void listsReferencesToDataObject();
    void sameIndexInAnyChunking_data();
    void sameIndexInAnyChunking();
    void keepsPlacesExact();
    void sortsAsAStableSortWould_data();
    void sortsAsAStableSortWould();
    void showsDataObjectInCodeAsData();
#ifdef QUARNEL_INSPECT
    void inspectListsReferences_data();
    void inspectListsReferences();
#endif
};

// One instruction decoded at 0x1000; a RIP-relative displacement of 0x10
// points 0x10 past the instruction's end.
void TestReferences::reportsKindAndTarget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The expected target is 0x1000 plus the instruction's length plus the displacement. "call
    // rel32" is 5 bytes: 0x1000 + 5 + 0x10 = 0x1015. Immediate bytes behind the displacement count
    // too: "store imm" is 10 bytes long, so 0x100a + 0x10 = 0x101a. A byte of fe is -2, which
    // leads a 2-byte jump back to itself.
    const struct
    {
        const char* name;
        const char* hex;
        const char* expected;
    } rows[] = {
        {"ret", "c3", "return"},
        {"repz ret", "f3c3", "return"},
        {"ret imm16", "c20800", "return"},
        {"lret", "cb", "return"},
        {"nop", "90", "other"},
        {"push rbp", "55", "other"},
        {"call rel32", "e810000000", "call branch 1015"},
        {"jmp rel8 to itself", "ebfe", "jump branch 1000"},
        {"bnd jmp rel32", "f2e900000000", "jump branch 1006"},
        {"je rel8", "7402", "cjump branch 1004"},
        {"jne rel32", "0f8510000000", "cjump branch 1016"},
        {"loop", "e2fe", "cjump branch 1000"},
        {"jrcxz", "e3fe", "cjump branch 1000"},
        {"xbegin", "c7f800000000", "cjump branch 1006"},
        {"call reg", "ffd0", "call"},
        {"notrack jmp reg", "3effe0", "jump"},
        {"call through rip", "ff1510000000", "call read 1016"},
        {"jmp through rip", "ff2510000000", "jump read 1016"},
        {"lcall through rip", "ff1d10000000", "call read 1016"},
        {"load", "488b0510000000", "other read 1017"},
        {"store reg", "48890510000000", "other write 1017"},
        {"store imm", "c7051000000001000000", "other write 101a"},
        {"store byte imm", "c6051000000001", "other write 1017"},
        {"lea", "488d0510000000", "other address 1017"},
        {"add to memory", "010510000000", "other write 1016"},
        {"add from memory", "030510000000", "other read 1016"},
        {"add imm8 to memory", "830510000000" "01", "other write 1017"},
        {"cmp imm8 with memory", "833d10000000" "00", "other read 1017"},
        {"test with memory", "850510000000", "other read 1016"},
        {"lock inc", "f0ff0510000000", "other write 1017"},
        {"neg", "f71d10000000", "other write 1016"},
        {"shl", "d12510000000", "other write 1016"},
        {"push memory", "ff3510000000", "other read 1016"},
        {"pop memory", "8f0510000000", "other write 1016"},
        {"sete", "0f940510000000", "other write 1017"},
        {"cmpxchg", "f00fb10d10000000", "other write 1018"},
        {"xadd", "f00fc10510000000", "other write 1018"},
        {"bt", "0fa30510000000", "other read 1017"},
        {"bts", "0fab0510000000", "other write 1017"},
        {"movaps store", "0f290510000000", "other write 1017"},
        {"movaps load", "0f280510000000", "other read 1017"},
        {"movsd store", "f20f110510000000", "other write 1018"},
        {"movq store", "660fd60510000000", "other write 1018"},
        {"movq load", "f30f7e0510000000", "other read 1018"},
        {"movd store", "660f7e0510000000", "other write 1018"},
        {"movdqu store", "f30f7f0510000000", "other write 1018"},
        {"vmovdqu store", "c5fe7f0510000000", "other write 1018"},
        {"vmovdqu load", "c5fe6f0510000000", "other read 1018"},
        {"vmovups store vex3", "c4e17c110510000000", "other write 1019"},
        {"vmovdqu64 store evex", "62f1fe487f0510000000", "other write 101a"},
        {"pextrd store", "660f3a16051000000001", "other write 101a"},
        {"vextracti128 store", "c4e37d39051000000001", "other write 101a"},
        {"movbe store", "0f38f10510000000", "other write 1018"},
        {"crc32 load", "f20f38f10510000000", "other read 1019"},
        {"fstpl", "dd1d10000000", "other write 1016"},
        {"fldl", "dd0510000000", "other read 1016"},
        {"stmxcsr", "0fae1d10000000", "other write 1017"},
        {"ldmxcsr", "0fae1510000000", "other read 1017"},
        {"prefetch", "0f180d10000000", "other read 1017"},
        // An absolute address is no operand the library hands over.
        {"movabs load", "a10010000000000000", "other"},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << QByteArray::fromHex(row.hex) << QString::fromLatin1(row.expected);
}

void TestReferences::reportsKindAndTarget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const CodeBlock block = decodedBlock(bytes, 0x1000);
    const std::vector<elfObjectDisas> records = recordsOf(block);
    QCOMPARE(records.size(), size_t(1));
    const elfObjectDisas& entry = records[0];
    QCOMPARE(entry.size, static_cast<long long>(bytes.size()));
    QCOMPARE(reported(entry.kind, entry.targetUse, entry.target), expected);
}

void TestReferences::agreesWithObjdump_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char* name : {"pie", "static", "object.o"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every instruction objdump prints, decoded where objdump decoded it: the
// kind its mnemonic names, the direct target it prints, the address of its
// "# 0x..." comment, and for moves, lea and setcc which way the memory goes.
void TestReferences::agreesWithObjdump()
{
    QFETCH(QString, fixture);
    const std::vector<PrintedRun> runs = objdumpRuns(fixturePath(fixture));
    int compared = 0;
    int branches = 0;
    int memory = 0;
    QStringList differences;
    for (const PrintedRun& run : runs) {
        const CodeBlock block = decodedBlock(run.bytes, run.address);
        const std::vector<elfObjectDisas> records = recordsOf(block);
        QCOMPARE(records.size(), run.instructions.size());
        for (size_t i = 0; i < run.instructions.size(); ++i) {
            const Printed& p = run.instructions[i];
            const elfObjectDisas& entry = records[i];
            QCOMPARE(entry.address, p.address);
            const QString ours = reported(entry.kind, entry.targetUse, entry.target);
            const QString theirs = expected(p, entry.targetUse);
            if (ours != theirs && differences.size() < 20)
                differences << QStringLiteral("%1 %2: ours %3, objdump %4").arg(p.address, 0, 16).arg(p.text, ours, theirs);
            ++compared;
            branches += p.branchTarget != noTarget;
            memory += p.memoryTarget != noTarget;
        }
    }
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    QVERIFY(compared > 10);
    QVERIFY(branches > 0);
    QVERIFY(fixture == QLatin1String("object.o") || memory > 0);
}

// The index of a file: made here from objdump's runs, or the one the open
// made in its decode workers, which opened holds.
const ReferenceIndex* indexOfFile(bool throughTheOpen, const QString& path, const std::vector<PrintedRun>& runs,
                                  OpenedElf* opened, ReferenceIndex* own)
{
    // The pointer returned leads into own or into opened, so the caller has to keep both alive
    // while it uses the index. It is null when the file does not open.
    if (!throughTheOpen) {
        *own = indexOf(runs);
        return own;
    }
    QFile file(path);
    if (opened->open(file) != OpenedElf::Opened)
        return nullptr;
    return opened->getElfData()->getReferences();
}

void TestReferences::countsCallSitesOfEachFunction_data()
{
    QTest::addColumn<bool>("throughTheOpen");
    QTest::newRow("collected from objdump's runs") << false;
    QTest::newRow("through the open") << true;
}

// For each function objdump shows, as many call sites in the index as objdump
// prints calls to it, and no call besides.
void TestReferences::countsCallSitesOfEachFunction()
{
    QFETCH(bool, throughTheOpen);
    const QString path = fixturePath("static");
    const std::vector<PrintedRun> runs = objdumpRuns(path);
    // Call sites by target. Indirect calls have no printed target and are left out, as they are in
    // the index's count of calls to an address.
    std::map<uint64_t, size_t> calls;
    size_t allCalls = 0;
    for (const PrintedRun& run : runs) {
        for (const Printed& p : run.instructions) {
            if (p.kind == InstructionKind::Call && p.branchTarget != noTarget) {
                ++calls[p.branchTarget];
                ++allCalls;
            }
        }
    }
    // The multiline option lets ^ and $ match at each line of the listing, which is searched as
    // one string.
    static const QRegularExpression function(QStringLiteral("^([0-9a-f]+) <(.+)>:$"), QRegularExpression::MultilineOption);
    // The listing is needed once more because the runs do not keep the names of the symbols they
    // were cut at.
    const QString listing = runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-d", "-w", "-z", path});
    OpenedElf opened;
    ReferenceIndex own;
    const ReferenceIndex* found = indexOfFile(throughTheOpen, path, runs, &opened, &own);
    QVERIFY(found);
    const ReferenceIndex& index = *found;
    int functions = 0;
    int called = 0;
    for (auto it = function.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const uint64_t address = m.captured(1).toULongLong(nullptr, 16);
        // A function without a direct call must have a count of 0 in the index; at() alone would
        // throw for it.
        const size_t expectedCalls = calls.count(address) ? calls.at(address) : 0;
        QVERIFY2(index.countTo(address, 1, 0, referenceKind(ReferenceKind::Call)) == expectedCalls,
                 qPrintable(m.captured(2)));
        ++functions;
        called += expectedCalls > 0;
    }
    // The thresholds make sure that the pattern found the functions and that many of them are
    // called.
    QVERIFY(functions > 100);
    QVERIFY(called > 100);
    // The total catches what the loop cannot see: calls in the index to places where no function
    // begins.
    QCOMPARE(index.countTo(0, std::numeric_limits<uint64_t>::max(), 0, referenceKind(ReferenceKind::Call)), allCalls);

    const ObjectSymbol square = objdumpSymbol(path, QStringLiteral("sum_squares"));
    QVERIFY(square.address != 0);
    const std::vector<Reference> toSumSquares = index.referencesTo(square.address);
    // No kind is given here, so the single result means that nothing but one call refers to the
    // function.
    QCOMPARE(toSumSquares.size(), size_t(1));
    QCOMPARE(toSumSquares.front().kind, ReferenceKind::Call);
}

// In an object, a relocation names what an instruction refers to: each one
// objdump -dr shows in the code is a reference from its place, and the
// decoder's placeholder target of the instruction it fills in is none (with
// -w, objdump prints each relocation after its instruction); the
// jumps no relocation touches keep their decoded targets.
void TestReferences::takesAnObjectsReferencesFromItsRelocations()
{
    const QString path = fixturePath("object.o");
    static const QRegularExpression instruction(QStringLiteral("^\\s*([0-9a-f]+):\\t"));
    static const QRegularExpression relocation(QStringLiteral("\\t([0-9a-f]+): R_X86_64_\\w+\\t\\S+$"));
    QSet<uint64_t> relocationPlaces;
    QSet<uint64_t> relocatedInstructions;
    bool inText = false;
    for (const QString& line : runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-dr", "-w", path}).split('\n')) {
        if (line.startsWith(QLatin1String("Disassembly of section ")))
            inText = line == QLatin1String("Disassembly of section .text:");
        const QRegularExpressionMatch m = instruction.match(line);
        const QRegularExpressionMatch r = relocation.match(line);
        if (inText && m.hasMatch() && r.hasMatch()) {
            relocationPlaces.insert(r.captured(1).toULongLong(nullptr, 16));
            relocatedInstructions.insert(m.captured(1).toULongLong(nullptr, 16));
        }
    }
    QVERIFY(relocationPlaces.size() >= 5);

    OpenedElf opened;
    QFile file(path);
    QCOMPARE(opened.open(file), OpenedElf::Opened);
    ElfData* data = opened.getElfData();
    QVERIFY(data->getReferences());
    const uint32_t text = data->getReferenceSection(data->getStoreSectionNamed(".text"));
    QVERIFY(text != 0);
    QSet<uint64_t> fromRelocations;
    int decoded = 0;
    for (uint32_t section = 0; section < 64; ++section) {
        for (const Reference& r : everyReference(*data->getReferences(), section)) {
            if (r.sourceSection != text)
                continue;
            if (r.kind == ReferenceKind::Relocation) {
                fromRelocations.insert(r.source);
            } else {
                QVERIFY2(!relocatedInstructions.contains(r.source), qPrintable(QString::number(r.source, 16)));
                ++decoded;
            }
        }
    }
    QCOMPARE(fromRelocations, relocationPlaces);
    QVERIFY(decoded > 0);

    // A call to a function of the object reaches it where it starts.
    const ObjectSymbol square = objdumpSymbol(path, QStringLiteral("sum_squares"));
    bool called = false;
    for (const Reference& r : data->getReferences()->referencesTo(square.address, 1, text))
        called = called || r.kind == ReferenceKind::Relocation;
    QVERIFY(called);
}

void TestReferences::listsReferencesToDataObject_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<bool>("throughTheOpen");
    for (const char* name : {"counter", "scratch", "greeting"}) {
        // Each object is checked on both ways to an index, so a failing row tells whether the
        // collecting or the open is at fault.
        QTest::addRow("%s, collected from objdump's runs", name) << QString::fromLatin1(name) << false;
        QTest::addRow("%s, through the open", name) << QString::fromLatin1(name) << true;
    }
}

// The references into a data object, anywhere in its bytes: the instructions
// whose "# 0x..." comment points into it, each with the kind its text says.
void TestReferences::listsReferencesToDataObject()
{
    QFETCH(QString, object);
    QFETCH(bool, throughTheOpen);
    const QString path = fixturePath("static");
    const ObjectSymbol symbol = objdumpSymbol(path, object);
    // A size of 0 means that the symbol was not found or has no extent, and then no target could
    // lie inside it.
    QVERIFY(symbol.size > 0);
    const std::vector<PrintedRun> runs = objdumpRuns(path);
    QStringList expectedSources;
    for (const PrintedRun& run : runs) {
        for (const Printed& p : run.instructions) {
            // The subtraction is unsigned, so one comparison checks both ends: for 4 bytes at
            // 0x4000, a target of 0x4003 gives 3 and passes, while 0x3fff wraps to a huge number
            // and fails.
            if (p.memoryTarget != noTarget && p.memoryTarget - symbol.address < symbol.size)
                expectedSources << QStringLiteral("%1 %2").arg(p.address, 0, 16).arg(int(referenceKindOfText(p)));
        }
    }
    QStringList sources;
    OpenedElf opened;
    ReferenceIndex own;
    const ReferenceIndex* index = indexOfFile(throughTheOpen, path, runs, &opened, &own);
    QVERIFY(index);
    for (const Reference& r : index->referencesTo(symbol.address, symbol.size))
        sources << QStringLiteral("%1 %2").arg(r.source, 0, 16).arg(int(r.kind));
    // Both lists are sorted as text, so this test does not depend on the order of the index.
    // Repeated entries are kept and have to match in number.
    std::sort(sources.begin(), sources.end());
    std::sort(expectedSources.begin(), expectedSources.end());
    // Two empty lists would be equal, so objdump must have shown at least one reference.
    QVERIFY(!expectedSources.isEmpty());
    QCOMPARE(sources, expectedSources);
}

void TestReferences::sameIndexInAnyChunking_data()
{
    QTest::addColumn<quint64>("chunk");
    // Chunks this small put the cut after each instruction; the larger ones put many instructions
    // into one part and cut at other places.
    QTest::newRow("one instruction each") << quint64(1);
    QTest::newRow("7 bytes") << quint64(7);
    QTest::newRow("4 KiB") << quint64(4096);
    QTest::newRow("64 KiB") << quint64(65536);
}

// Parts collected from any cut of the code give the same index as one part
// per run, in the same order.
void TestReferences::sameIndexInAnyChunking()
{
    QFETCH(quint64, chunk);
    const std::vector<PrintedRun> runs = objdumpRuns(fixturePath("static"));
    const std::vector<Reference> whole = everyReference(indexOf(runs));
    // Makes sure that the index compared is large enough to mean something.
    QVERIFY(whole.size() > 1000);
    // The order counts too: references to one target must stay in the order of the code, however
    // many parts they came from.
    QVERIFY(everyReference(indexInChunks(runs, chunk)) == whole);
}

// Sources far apart in one part, targets at the ends of the address space and
// the same addresses in several sections, as in relocatable objects.
void TestReferences::keepsPlacesExact()
{
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    ReferencePart part;
    // add takes the source and its section, then the target and its section. Reference lists both
    // addresses first and then both sections, as the expected values below do.
    part.add(0x10, 1, 0x40, 1, ReferenceKind::Call);
    // This source lies 2^32 past the first one, so a distance kept in 32 bits would lose it. The
    // next source lies below the first, so distances must not be assumed to grow.
    part.add(0x1'0000'0010, 1, 0x40, 1, ReferenceKind::Jump);
    part.add(0x8, 1, 0x40, 1, ReferenceKind::Read);
    part.add(0x20, 2, 0x40, 1, ReferenceKind::Relocation);
    part.add(0x30, 1, 0x40, 2, ReferenceKind::Relocation);
    part.add(top - 1, 1, top, 1, ReferenceKind::Write);
    part.add(0x0, 1, 0x0, 1, ReferenceKind::Address);
    ReferenceIndex index;
    index.append(std::move(part));
    // A second part with the same target shows that the order holds across parts: its reference
    // comes after those of the first.
    ReferencePart later;
    later.add(0x4, 2, 0x40, 1, ReferenceKind::ConditionalJump);
    index.append(std::move(later));
    index.finish();

    const std::vector<Reference> toSection1 = index.referencesTo(0x40, 1, 1);
    // Five references to one place, in the order they were added and not by source: 0x8 stays
    // third, and the later part's 0x4 comes last.
    const std::vector<Reference> expected{
        {0x10, 0x40, 1, 1, ReferenceKind::Call},        {0x1'0000'0010, 0x40, 1, 1, ReferenceKind::Jump},
        {0x8, 0x40, 1, 1, ReferenceKind::Read},         {0x20, 0x40, 2, 1, ReferenceKind::Relocation},
        {0x4, 0x40, 2, 1, ReferenceKind::ConditionalJump},
    };
    QVERIFY(toSection1 == expected);
    // The same address in another section is another place: section 2 has its own single reference
    // and section 3 has none.
    QCOMPARE(index.referencesTo(0x40, 1, 2).size(), size_t(1));
    QCOMPARE(index.referencesTo(0x40, 1, 3).size(), size_t(0));
    // Kinds are combined as a mask. The conditional jump to the same place is not counted with the
    // jumps.
    QCOMPARE(index.countTo(0x40, 1, 1, referenceKind(ReferenceKind::Call) | referenceKind(ReferenceKind::Jump)),
             size_t(2));
    // The range covers 0x3f and 0x40. The one below begins just past the target and finds nothing,
    // so a range has its start inside and its end outside.
    QCOMPARE(index.referencesTo(0x3f, 2, 1).size(), size_t(5));
    QCOMPARE(index.referencesTo(0x41, 0x10, 1).size(), size_t(0));
    // The last address plus 1 wraps to 0, and with the length top the sum overflows far more.
    // Either way the range has to end at the top of the address space.
    QCOMPARE(index.referencesTo(top, 1, 1).size(), size_t(1));
    QCOMPARE(index.referencesTo(top, top, 1).size(), size_t(1));
    QCOMPARE(index.referencesTo(0, 1, 1).size(), size_t(1));
    // Seven references have targets in section 1. This range stops just before the last address
    // and so misses the one to top, leaving six.
    QCOMPARE(index.referencesTo(0, top, 1).size(), size_t(6));
    // Seven added to the first part and one to the second, over all sections.
    QCOMPARE(index.size(), size_t(8));
}

void TestReferences::sortsAsAStableSortWould_data()
{
    QTest::addColumn<quint64>("low");
    QTest::addColumn<quint64>("spread");
    QTest::addColumn<int>("wildEvery");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("threads");
    // Targets are drawn from low up to low + spread - 1, so spread must not be 0 and a spread of 1
    // gives a single target. With wildEvery at 7, the first of every seven in a part is drawn from
    // all 64 bits; at 1 each one is, and at 0 none.
    const struct
    {
        const char* name;
        quint64 low;
        quint64 spread;
        int wildEvery;
        int count;
    } cases[] = {
        {"few, by comparison", 0x400000, 0x1000, 0, 100},
        {"code of a few MiB", 0x400000, 0x600000, 0, 50000},
        {"wild targets both sides", 0x7f0000000000, 0x100000, 7, 50000},
        {"at the top of the address space", 0xffffffffff000000, 0xffffff, 0, 20000},
        {"one target", 0x1234, 1, 0, 20000},
        {"spread over 64 bits", 0, 1, 1, 20000},
    };
    // Sorted in pieces on several threads, the same order.
    for (const auto& row : cases) {
        // The same data is sorted with one thread and with five, and the expected order does not
        // depend on that number.
        for (int threads : {1, 5})
            QTest::addRow("%s, %d threads", row.name, threads)
                << row.low << row.spread << row.wildEvery << row.count << threads;
    }
}

// However the targets spread, the index gives them in the order a stable
// sort by target gives: among the references to one place, the order added.
void TestReferences::sortsAsAStableSortWould()
{
    QFETCH(quint64, low);
    QFETCH(quint64, spread);
    QFETCH(int, wildEvery);
    QFETCH(int, count);
    QFETCH(int, threads);
    uint64_t state = 0x9e3779b97f4a7c15;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<Reference> added;
    ReferenceIndex index;
    for (int part = 0; part < 10; ++part) {
        ReferencePart references;
        for (int i = 0; i < count / 10; ++i) {
            const uint64_t source = 0x1000 + uint64_t(added.size()) * 4;
            const bool wild = wildEvery > 0 && i % wildEvery == 0;
            const uint64_t target = wild ? next() : low + next() % spread;
            const ReferenceKind kind = ReferenceKind(next() % 7);
            references.add(source, 0, target, 0, kind);
            added.push_back({source, target, 0, 0, kind});
        }
        index.append(std::move(references));
    }
    index.finish(threads);
    std::stable_sort(added.begin(), added.end(), [](const Reference& a, const Reference& b) { return a.target < b.target; });
    std::vector<Reference> all = everyReference(index);
    for (const Reference& r : index.referencesTo(std::numeric_limits<uint64_t>::max()))
        all.push_back(r);
    QCOMPARE(all.size(), added.size());
    QVERIFY(all == added);
}

// The bytes objdump shows as data under a symbol: its lines without text, each
// of bytes, then their characters after a wider gap.
QByteArray objdumpDataBytes(const QString& path, const QString& symbol)
{
    QByteArray bytes;
    bool inside = false;
    for (const QString& line : runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-d", "-w", path}).split('\n')) {
        if (line.endsWith(QStringLiteral(">:")))
            inside = line.endsWith(QLatin1Char('<') + symbol + QStringLiteral(">:"));
        const int colon = int(line.indexOf(QLatin1String(":\t")));
        if (inside && colon > 0 && line.indexOf(QLatin1Char('\t'), colon + 2) < 0)
            bytes += QByteArray::fromHex(line.mid(colon + 2).section(QStringLiteral("  "), 0, 0).toLatin1());
    }
    return bytes;
}

// A table of data in .text whose bytes are calls, a jump and a load: its range
// holds data rows only, with objdump's bytes, no target and no reference from
// it, and the code after it is decoded again from its first byte.
void TestReferences::showsDataObjectInCodeAsData()
{
    const QString path = fixturePath("datatable");
    const ObjectSymbol table = objdumpSymbol(path, QStringLiteral("table"));
    const ObjectSymbol target = objdumpSymbol(path, QStringLiteral("target"));
    QVERIFY(table.size > 16);
    QCOMPARE(target.address, table.address + table.size);

    OpenedElf opened;
    QFile file(path);
    QCOMPARE(opened.open(file), OpenedElf::Opened);
    ElfData* data = opened.getElfData();
    ElfSymbolModel* store = data->getStoreNamed(".text");
    QVERIFY(store);
    QByteArray tableBytes;
    bool targetDecoded = false;
    for (elfSymbol* symbol : store->getKeysByAddress()) {
        for (const elfObjectDisas row : *store->getASMCode(symbol)) {
            if (row.address - table.address < table.size) {
                QVERIFY2(row.kind == InstructionKind::Data, row.code.toByteArray().constData());
                QCOMPARE(row.targetUse, TargetUse::None);
                QVERIFY(row.code.startsWith(".quad 0x") || row.code.startsWith(".byte 0x"));
                QCOMPARE(row.address, table.address + uint64_t(tableBytes.size()));
                tableBytes += row.opcodes.toByteArray();
            }
            targetDecoded = targetDecoded || (row.address == target.address && row.code == "ret");
        }
    }
    QCOMPARE(tableBytes, objdumpDataBytes(path, QStringLiteral("table")));
    QVERIFY(targetDecoded);

    QVERIFY(data->getReferences());
    for (const Reference& r : everyReference(*data->getReferences()))
        QVERIFY2(r.source - table.address >= table.size, qPrintable(QString::number(r.source, 16)));
    // main's call alone, of the four the table's bytes would make.
    QCOMPARE(data->getReferences()->referencesTo(target.address).size(), size_t(1));

#ifdef QUARNEL_INSPECT
    // The rows as printed: data texts, no annotation.
    int tableRows = 0;
    for (const QString& line : runTool(QStringLiteral(QUARNEL_INSPECT), {"rows", "--repeat-entry", path}).split('\n')) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 6 || fields[2].isEmpty() || fields[2].toULongLong(nullptr, 16) - table.address >= table.size)
            continue;
        ++tableRows;
        QCOMPARE(fields[1], QStringLiteral("table"));
        QVERIFY2(fields[4].startsWith(QLatin1String(".quad ")) || fields[4].startsWith(QLatin1String(".byte ")),
                 qPrintable(line));
        QCOMPARE(fields[5], QString());
    }
    QCOMPARE(tableRows, int(table.size + 7) / 8);
#endif
}

#ifdef QUARNEL_INSPECT
void TestReferences::inspectListsReferences_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<QString>("callKind"); // of the calls to sum_squares, from main
    const QString program = fixturePath("static");
    QTest::newRow("a function by name") << QStringList{"refs", program, "sum_squares"} << 0 << "" << "call";
    QTest::newRow("an object's function") << QStringList{"refs", fixturePath("object.o"), "sum_squares"} << 0 << ""
                                          << "reloc";
    QTest::newRow("an unknown name") << QStringList{"refs", program, "no_such_symbol"} << 1
                                     << "no address or symbol" << "";
    const QString square = QString::number(objdumpSymbol(program, QStringLiteral("sum_squares")).address, 16);
    QTest::newRow("a function by address") << QStringList{"refs", program, "0x" + square} << 0 << "" << "call";
    // Go-to refuses these texts: the same grammar must.
    QTest::newRow("an address after a second prefix") << QStringList{"refs", program, "0x0x" + square} << 1
                                                       << "no address or symbol" << "";
    QTest::newRow("an empty target") << QStringList{"refs", program, ""} << 1 << "no address or symbol" << "";
    QTest::newRow("a signed address") << QStringList{"refs", program, "+" + square} << 1 << "no address or symbol"
                                      << "";
    QTest::newRow("no target") << QStringList{"refs", program} << 2 << "Usage:" << "";
    QTest::newRow("an unreadable file") << QStringList{"refs", program + "-missing", "main"} << 1
                                        << "No such file or directory" << "";
}

// One reference a line: source, kind, entry and text, tab-separated; the
// calls to a function are objdump's call sites of it, each in main.
void TestReferences::inspectListsReferences()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    QFETCH(QString, callKind);
    QProcess tool;
    tool.start(QStringLiteral(QUARNEL_INSPECT), arguments);
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), exitCode);
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    // A row that gives no text passes here whatever the tool printed, because each string contains
    // the empty one.
    QVERIFY2(errors.contains(stderrHas), qPrintable(errors));
    if (callKind.isEmpty())
        return;
    static const QStringList kinds{"call", "jump", "cjump", "read", "write", "addr", "reloc"};
    QSet<uint64_t> calls;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        // The split keeps empty fields, so a line with a missing tab or an extra one fails.
        QCOMPARE(fields.size(), 4);
        QVERIFY2(kinds.contains(fields[1]), qPrintable(line));
        QVERIFY(!fields[3].isEmpty());
        if (fields[1] == callKind) {
            // References of other kinds may come from elsewhere; those of the call's kind must lie
            // in main.
            QCOMPARE(fields[2], QStringLiteral("main"));
            calls.insert(fields[0].toULongLong(nullptr, 16));
        }
    }
    const QString path = arguments[1];
    const ObjectSymbol square = objdumpSymbol(path, QStringLiteral("sum_squares"));
    // The call sites by objdump, found in two ways because the tool lists different places: the
    // instruction's address for a decoded call, the relocated field for a relocation.
    QSet<uint64_t> expected;
    if (callKind == QLatin1String("call")) {
        for (const PrintedRun& run : objdumpRuns(path)) {
            for (const Printed& p : run.instructions) {
                if (p.kind == InstructionKind::Call && p.branchTarget == square.address)
                    expected.insert(p.address);
            }
        }
    } else {
        // The field's displacement counts from its end, four bytes on, which is why a call to the
        // start of the function is printed with -0x4.
        static const QRegularExpression relocation(QStringLiteral("\\t([0-9a-f]+): R_X86_64_PLT32\\tsum_squares-0x4$"));
        for (const QString& line : runTool(QStringLiteral(QUARNEL_OBJDUMP), {"-dr", "-w", path}).split('\n')) {
            const QRegularExpressionMatch m = relocation.match(line);
            if (m.hasMatch())
                expected.insert(m.captured(1).toULongLong(nullptr, 16));
        }
    }
    // Two empty sets would be equal, so objdump has to show at least one call.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(calls, expected);
}
#endif

QTEST_GUILESS_MAIN(TestReferences)
#include "test_references.moc"
