#include "rowscommand.h"

#include "disassemblylistmodel.h"
#include "elfdata.h"
#include "textout.h"
#include "workerbudget.h"

#include <QScopeGuard>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

// Rows formatted together: enough to keep the threads' share-out cheap, few
// enough that the pieces waiting to be written stay small.
const int rowsPerPiece = 8192;

using RowRange = QPair<int, int>;

// The ranges of rows to print, first and last row each.
QList<RowRange> rangesToPrint(const DisassemblyListModel& list, const Inspect::Options& options, QString* missing)
{
    const int rows = list.rowCount();
    QList<RowRange> ranges;
    if (options.entry.isEmpty() && options.section.isEmpty()) {
        if (rows > 0)
            ranges.append({0, rows - 1});
        return ranges;
    }
    const QByteArray section = options.section.toUtf8();
    const QByteArray entry = options.entry.toUtf8();
    for (int header = 0;; ++header) {
        const int row = list.headerRow(header);
        if (row < 0)
            break;
        const int next = list.headerRow(header + 1);
        const int last = next < 0 ? rows - 1 : next - 1;
        const bool inSection = section.isEmpty() || list.sectionName(list.sectionOfRow(row)) == section;
        if (!inSection)
            continue;
        const bool take = entry.isEmpty() ? true
                                          : list.rowKind(row) == DisassemblyListModel::SymbolRow
                                                && list.symbolAt(row) && list.symbolAt(row)->name == entry;
        if (!take)
            continue;
        if (!ranges.isEmpty() && ranges.back().second == row - 1)
            ranges.back().second = last;
        else
            ranges.append({row, last});
    }
    if (ranges.isEmpty())
        *missing = entry.isEmpty() ? QStringLiteral("no section '%1'").arg(options.section)
                                   : QStringLiteral("no entry '%1'%2")
                                         .arg(options.entry,
                                              section.isEmpty() ? QString()
                                                                : QStringLiteral(" in section '%1'").arg(options.section));
    return ranges;
}

// Formats the rows of one piece; the section and entry a piece starts in come
// from the rows that head it.
class RowWriter
{
public:
    RowWriter(const DisassemblyListModel& model, const Inspect::Options& options) : list(model), opts(options) {}

    // The rows' lines in out, which keeps its room from an earlier piece.
    void lines(const RowRange& range, QByteArray& out) const
    {
        out.resize(0);
        out.reserve(std::max<qsizetype>(out.capacity(), qsizetype(range.second - range.first + 1) * 96));
        QByteArray section = list.sectionName(list.sectionOfRow(range.first));
        QByteArray entry = entryAbove(range.first);
        for (int row = range.first; row <= range.second; ++row) {
            switch (list.rowKind(row)) {
            case DisassemblyListModel::SectionRow:
                section = list.sectionName(list.sectionOfRow(row));
                entry.clear();
                appendLine(&out, "section", section, {}, nullptr, row);
                break;
            case DisassemblyListModel::SymbolRow:
                entry = list.symbolAt(row) ? list.symbolAt(row)->name : QByteArray();
                appendLine(&out, "entry", section, entry, nullptr, row);
                break;
            case DisassemblyListModel::InstructionRow:
                if (const std::optional<DisassemblyListModel::Instruction> instruction = list.instructionAt(row))
                    appendLine(&out, "instruction", section, opts.repeatEntry ? entry : QByteArray(), &*instruction,
                               row);
                break;
            }
        }
    }

private:
    QByteArray entryAbove(int row) const
    {
        const int header = list.headerRow(list.headerOf(row));
        if (header < 0 || list.rowKind(header) != DisassemblyListModel::SymbolRow || !list.symbolAt(header))
            return QByteArray();
        return list.symbolAt(header)->name;
    }

    void appendLine(QByteArray* out, const char* kind, const QByteArray& section, const QByteArray& entry,
                    const DisassemblyListModel::Instruction* instruction, int row) const
    {
        QByteArray address;
        QByteArray bytes;
        QByteArrayView text;
        QByteArray annotation;
        if (instruction) {
            address = QByteArray::number(instruction->address, 16);
            bytes = hexBytes(instruction->bytes);
            text = instruction->text;
            annotation = list.annotation(row).toUtf8();
        }
        if (opts.json) {
            *out += TextOut::jsonObject({{"kind", TextOut::jsonString(kind)},
                                        {"section", TextOut::jsonString(section)},
                                        {"entry", TextOut::jsonString(entry)},
                                        {"address", TextOut::jsonString(address)},
                                        {"bytes", TextOut::jsonString(bytes)},
                                        {"text", TextOut::jsonString(text.toByteArray())},
                                        {"annotation", TextOut::jsonString(annotation)}})
                    + '\n';
            return;
        }
        TextOut::appendField(out, section);
        *out += '\t';
        TextOut::appendField(out, entry);
        *out += '\t';
        *out += address;
        *out += '\t';
        *out += bytes;
        *out += '\t';
        TextOut::appendField(out, text);
        *out += '\t';
        TextOut::appendField(out, annotation);
        *out += '\n';
    }

    // As instructionBytesText gives them: "48 89 E5".
    static QByteArray hexBytes(QByteArrayView bytes)
    {
        static const char digits[] = "0123456789ABCDEF";
        QByteArray out(bytes.isEmpty() ? 0 : 3 * bytes.size() - 1, ' ');
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(bytes[i]);
            out[3 * i] = digits[byte >> 4];
            out[3 * i + 1] = digits[byte & 15];
        }
        return out;
    }

    const DisassemblyListModel& list;
    const Inspect::Options& opts;
};

std::vector<RowRange> pieces(const QList<RowRange>& ranges)
{
    std::vector<RowRange> out;
    for (const RowRange& range : ranges)
        for (int first = range.first; first <= range.second; first += rowsPerPiece)
            out.push_back({first, std::min(range.second, first + rowsPerPiece - 1)});
    return out;
}

// The pieces formatted by the threads, written in order by this one as each
// is ready; the threads run at most a window of pieces ahead of the writing.
// The buffers go round: the pieces of a big file would otherwise each map
// and unmap their memory, which the threads' faults then serialize on.
void writeInOrder(const std::vector<RowRange>& parts, const RowWriter& writer)
{
    const size_t threads = size_t(std::max(1, WorkerBudget::threads()));
    const size_t window = 4 * threads;
    std::vector<QByteArray> texts(parts.size());
    std::vector<QByteArray> spare;
    std::vector<char> ready(parts.size(), 0);
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;
    size_t written = 0;
    bool done = false;
    bool failed = false; // a thread's formatting threw: the writing stops
    const auto format = [&] {
        for (;;) {
            size_t piece = 0;
            QByteArray text;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return done || next >= parts.size() || next < written + window; });
                if (done || next >= parts.size())
                    return;
                piece = next++;
                if (!spare.empty()) {
                    text = std::move(spare.back());
                    spare.pop_back();
                }
            }
            writer.lines(parts[piece], text);
            std::lock_guard<std::mutex> lock(mutex);
            texts[piece] = std::move(text);
            ready[piece] = 1;
            changed.notify_all();
        }
    };
    const auto work = [&] {
        try {
            format();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
            changed.notify_all();
            throw;
        }
    };
    WorkerGroup pool(threads, work);
    if (pool.size() == 0) {
        QByteArray text;
        for (const RowRange& part : parts) {
            writer.lines(part, text);
            TextOut::write(text);
        }
        return;
    }
    {
        // Whichever way the writing ends, the threads are let go before the
        // pool waits for them.
        const auto release = qScopeGuard([&] {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        });
        for (size_t piece = 0; piece < parts.size(); ++piece) {
            QByteArray text;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return ready[piece] != 0 || failed; });
                if (failed)
                    break;
                text = std::move(texts[piece]);
                written = piece + 1;
                changed.notify_all();
            }
            TextOut::write(text);
            std::lock_guard<std::mutex> lock(mutex);
            spare.push_back(std::move(text));
        }
    }
    pool.join();
}

} // namespace

int printRows(const DisassemblyListModel& list, const Inspect::Options& options)
{
    QString missing;
    const QList<RowRange> ranges = rangesToPrint(list, options, &missing);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "quarnel-inspect: %s\n", qPrintable(missing));
        return Inspect::exitRefused;
    }
    writeInOrder(pieces(ranges), RowWriter(list, options));
    return Inspect::exitSuccess;
}
