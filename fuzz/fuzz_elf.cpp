// Arbitrary bytes through the file intake's reading path: the signature check,
// then the reader over the whole buffer (which disassembles as it reads), then
// the release of the project, the model and the file record. Any crash,
// sanitizer report, leak or hang is a finding.

#include "openedelf.h"

#include <QtGlobal>

#include <cstdint>

namespace {

// The reader's diagnostics would flood the fuzzer's output.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(discardMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    OpenedElf opened;
    if (opened.read(QStringLiteral("input"), reinterpret_cast<const char*>(bytes), static_cast<unsigned long>(size))
        != OpenedElf::Opened)
        return -1; // not an ELF file: not worth keeping in the corpus
    opened.parse();
    return 0;
}
