// Writes the hand-built seed files into the directory given as the argument:
// both byte orders, another machine, a 32-bit class and a cut instruction.

#include "elfbuilder.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool writeSeed(const QDir& dir, const char* name, const QByteArray& bytes)
{
    QFile file(dir.filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    TinyElf big;
    big.bigEndian = true;
    TinyElf i386;
    i386.machine = EM_386;
    TinyElf object;
    object.type = ET_REL;
    TinyElf cut;
    cut.text = QByteArray::fromHex("4889e5e8");
    cut.symbols = {{"f", 0, 2}, {"g", 3, 1}};

    bool ok = writeSeed(dir, "tiny-le", TinyElf().build());
    ok = writeSeed(dir, "tiny-be", big.build()) && ok;
    ok = writeSeed(dir, "tiny-i386", i386.build()) && ok;
    ok = writeSeed(dir, "tiny-object", object.build()) && ok;
    ok = writeSeed(dir, "tiny-cut", cut.build()) && ok;
    return ok ? 0 : 1;
}
