#include "disassemblytext.h"

#include "demangling.h"
#include "elfdata.h"
#include "sharedwork.h"
#include "shownnames.h"

#include <QHash>

#include <algorithm>
#include <optional>

QByteArray DisassemblyText::_linesOf(const QList<QPair<int, int>>& ranges, bool withAnnotations) const
{
    QByteArray lines;
    for (const QPair<int, int>& range : ranges) {
        model._walk(range.first, qint64(range.second) - range.first + 1, [&](Row row) {
            lines += model._text(row).toUtf8();
            const QString annotation = withAnnotations ? model._annotation(row) : QString();
            if (!annotation.isEmpty())
                lines += '\t' + annotation.toUtf8();
            lines += '\n';
            return false;
        });
    }
    return lines;
}

// The rows are cut into pieces of rowsPerPiece; each worker takes the next
// piece not taken and formats it into that piece's own text, and the texts are
// joined in order, each freed as soon as it is copied, so that the work never
// holds much more than the text itself.
QByteArray DisassemblyText::rowsText(const QList<QPair<int, int>>& ranges, int threads,
                                          bool withAnnotations) const
{
    const std::vector<QList<QPair<int, int>>> pieces = this->pieces(ranges, 16384);
    std::vector<QByteArray> texts(pieces.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t piece = next++; piece < pieces.size(); piece = next++)
            texts[piece] = _linesOf(pieces[piece], withAnnotations);
    };
    runShared(size_t(std::max<qint64>(1, std::min<qint64>(threads, qint64(pieces.size())))), work);

    qsizetype size = 0;
    for (const QByteArray& piece : texts)
        size += piece.size();
    QByteArray text;
    text.reserve(size);
    for (QByteArray& piece : texts) {
        text += piece;
        piece = QByteArray();
    }
    return text;
}

std::vector<QList<QPair<int, int>>> DisassemblyText::pieces(const QList<QPair<int, int>>& ranges,
                                                                int rowsPerPiece) const
{
    std::vector<QList<QPair<int, int>>> pieces(1);
    int inPiece = 0;
    for (QPair<int, int> range : ranges) {
        range.first = std::max(range.first, 0);
        range.second = std::min(range.second, model.rowCount() - 1);
        while (range.first <= range.second) {
            if (inPiece == rowsPerPiece) {
                pieces.emplace_back();
                inPiece = 0;
            }
            const int last = std::min(range.second, range.first + (rowsPerPiece - inPiece) - 1);
            pieces.back().append({range.first, last});
            inPiece += last - range.first + 1;
            range.first = last + 1;
        }
    }
    return pieces;
}

namespace {

const char* const hexDigits = "0123456789abcdef";

// "  401136:\t48 89 e5 ...\t": the address right-aligned in at least eight
// places, the bytes padded to column characters, in one write.
void appendInstructionStart(QByteArray* out, unsigned long long address, QByteArrayView bytes, int column)
{
    char line[16 + 2 + 3 * 16 + 64];
    char digits[16];
    int count = 0;
    do {
        digits[count++] = hexDigits[address & 0xf];
        address >>= 4;
    } while (address != 0 && count < 16);
    int at = 0;
    for (int pad = count; pad < 8; ++pad)
        line[at++] = ' ';
    while (count > 0)
        line[at++] = digits[--count];
    line[at++] = ':';
    line[at++] = '\t';
    const qsizetype shown = std::min<qsizetype>(bytes.size(), 16);
    for (qsizetype i = 0; i < shown; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        line[at++] = hexDigits[byte >> 4];
        line[at++] = hexDigits[byte & 0xf];
        line[at++] = ' ';
    }
    for (qsizetype pad = 3 * shown; pad < std::min(column, 3 * 16); ++pad)
        line[at++] = ' ';
    line[at++] = '\t';
    out->append(line, at);
}

qint64 rowsIn(const QList<QPair<int, int>>& piece)
{
    qint64 rows = 0;
    for (const QPair<int, int>& range : piece)
        rows += qint64(range.second) - range.first + 1;
    return rows;
}

} // namespace

// A piece's names are demangled through a cache of its own: a piece of code
// calls the same few functions again and again.
QByteArray DisassemblyText::_listingOf(const QList<QPair<int, int>>& ranges, int byteColumn) const
{
    const bool demangled = demangledNamesShown();
    QHash<QByteArray, QByteArray> readable;
    const auto shown = [&](const QByteArray& annotation) -> QByteArray {
        if (!demangled || !annotation.contains("_Z"))
            return annotation;
        auto known = readable.constFind(annotation);
        if (known == readable.constEnd()) {
            const QByteArray form = demangledAnnotation(
                annotation, [this](const QByteArray& name) { return model.symbolNames.known(name); });
            known = readable.insert(annotation, form.isEmpty() ? annotation : form);
        }
        return *known;
    };
    QByteArray lines;
    lines.reserve(qsizetype(rowsIn(ranges)) * 64);
    for (const QPair<int, int>& range : ranges) {
        int at = range.first;
        model._walk(range.first, qint64(range.second) - range.first + 1, [&](Row row) {
            const size_t section = size_t(row.word >> kindBits);
            switch (row.word & kindMask) {
            case SectionRow:
                lines += "\nDisassembly of section " + model.sectionNames.at(qsizetype(row.word >> kindBits)) + ":\n";
                break;
            case SymbolRow:
                lines += '\n' + QByteArray::number(model.symbolAddress(at), 16).rightJustified(16, '0');
                lines += " <" + shownName(recordOf<elfSymbol>(row.word)->name).toUtf8() + ">:\n";
                break;
            default: {
                const elfObjectDisas record = row.code->at(row.index);
                appendInstructionStart(&lines, record.address, record.opcodes, byteColumn);
                lines.append(record.code.data(), record.code.size());
                const QByteArray annotation = model._annotationBytes(record, section);
                if (!annotation.isEmpty())
                    lines += ' ' + shown(annotation);
                lines += '\n';
            }
            }
            ++at;
            return false;
        });
    }
    return lines;
}

// Pieces are formatted a batch at a time, a few for each thread, and handed
// to write in order on a thread of their own while the next batch is
// formatted, so that the work never holds more than two batches' text.
bool DisassemblyText::writeText(const QList<QPair<int, int>>& ranges, TextForm form, int threads,
                                     const std::function<bool(const QByteArray&)>& write,
                                     std::atomic<qint64>* rowsDone, const std::atomic<bool>* cancel) const
{
    const std::vector<QList<QPair<int, int>>> all = pieces(ranges, 16384);
    const int workers = std::max(1, threads);
    const size_t batch = size_t(4 * workers);
    const int byteColumn = form == TextForm::Listing ? 3 * std::max(1, model.longestInstruction(workers)) : 0;
    // The symbols' names, demangled once, name most annotations.
    if (form == TextForm::Listing && demangledNamesShown())
        model._demangleSymbols();
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    std::vector<QByteArray> written;
    size_t writtenFirst = 0;
    bool writeFailed = false;
    // What the writer throws comes out of its join, once it has stopped.
    std::optional<AsideWork> writer;
    const auto joinWriter = [&] {
        if (writer) {
            writer->join();
            writer.reset();
        }
    };
    const auto writeBatch = [&] {
        for (size_t piece = 0; piece < written.size() && !writeFailed; ++piece) {
            writeFailed = cancelled() || !write(written[piece]);
            written[piece] = QByteArray();
            if (!writeFailed && rowsDone)
                rowsDone->fetch_add(rowsIn(all[writtenFirst + piece]));
        }
    };
    for (size_t first = 0; first < all.size() && !cancelled(); first += batch) {
        const size_t count = std::min(batch, all.size() - first);
        std::vector<QByteArray> texts(count);
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t piece = next++; piece < count && !cancelled(); piece = next++) {
                const QList<QPair<int, int>>& rows = all[first + piece];
                texts[piece] = form == TextForm::Listing ? _listingOf(rows, byteColumn)
                                                         : _linesOf(rows, form == TextForm::RowsWithAnnotations);
            }
        };
        runShared(size_t(std::min<qint64>(workers, qint64(count))), work);
        joinWriter();
        if (writeFailed)
            return false;
        written = std::move(texts);
        writtenFirst = first;
        writer.emplace(writeBatch);
    }
    joinWriter();
    return !writeFailed && !cancelled();
}
