// Arbitrary bytes through the file intake's reading path: the signature check,
// then the reader over the whole buffer (which disassembles as it reads), then
// the release of the model. Any crash, sanitizer report, leak or hang is a finding.

#include "elfdata.h"
#include "parsingelf.h"

#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace {

// The reader's diagnostics would flood the fuzzer's output.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

bool hasElfSignature(const uint8_t* bytes, size_t size)
{
    static const unsigned char elfMagic[4] = {0x7F, 'E', 'L', 'F'};
    return size >= sizeof elfMagic && std::memcmp(bytes, elfMagic, sizeof elfMagic) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(discardMessage);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (!hasElfSignature(bytes, size))
        return -1;
    auto* data = new ElfData;
    elfFile(reinterpret_cast<const char*>(bytes), static_cast<unsigned long>(size), data);
    delete data;
    return 0;
}
