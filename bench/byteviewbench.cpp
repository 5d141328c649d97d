#include "byteviewbench.h"

#include "bytefind.h"
#include "byteplaces.h"
#include "byteview.h"
#include "byteviewpane.h"
#include "decodepool.h"
#include "machinefiles.h"
#include "median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTextStream>

#include <algorithm>

#include <malloc.h>

#include <vector>

namespace {

const double maxLayoutMs = 20;
const double maxStepMs = 20;
const double maxOwnKiB = 2048;
const double maxFindMs = 500;
const double maxKeyMs = 50;
const uint64_t findBytesTotal = 100ull << 20;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// A step, then what it left to paint, painted.
double timed(QWidget* view, const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    view->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

struct ViewMeasures
{
    double layout = 0;
    double jump = 0;
    double page = 0;
    double ownKiB = 0;
};

ViewMeasures measureView(const ByteReader& file)
{
    ViewMeasures measures;
    const size_t before = heapInUse();
    auto* places = new BytePlaces(file);
    auto* view = new ByteView(places);
    view->resize(1000, 800);
    measures.layout = timed(view, [view] { view->show(); });
    // The window's surface is any widget's of that size, not the view's own.
    const double ratio = view->devicePixelRatioF();
    const double surface = double(view->width()) * view->height() * 4 * ratio * ratio;
    measures.ownKiB = std::max(0.0, double(heapInUse() - std::min(before, heapInUse())) - surface) / 1024;
    const auto key = [view](Qt::Key pressed, Qt::KeyboardModifiers modifiers) {
        return timed(view, [&] {
            QKeyEvent press(QEvent::KeyPress, pressed, modifiers);
            QCoreApplication::sendEvent(view, &press);
        });
    };
    measures.jump = key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Home, Qt::ControlModifier);
    measures.page = key(Qt::Key_PageDown, Qt::NoModifier);
    delete view;
    delete places;
    return measures;
}

// 100 MB of bytes that hold the pattern's first byte often, and the pattern
// once, near the end.
std::vector<char> findInput(const BytePattern& pattern)
{
    std::vector<char> bytes(findBytesTotal);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = char(state & 0x3f ? uint8_t(state >> 24) % 0xd0 : pattern.bytes[0]);
    }
    const size_t at = bytes.size() - 4096 + 3;
    for (size_t i = 0; i < pattern.size(); ++i)
        bytes[at + i] = char(pattern.bytes[i]);
    return bytes;
}

} // namespace

int runByteView(const QStringList& given, int reps)
{
    QStringList files = given;
    if (files.isEmpty()) {
        const MachineFiles machine = findMachineFiles();
        if (!machine.biggestElf.isEmpty())
            files.append(machine.biggestElf);
    }
    const int cpus = WorkerBudget::usableCpus();
    bool met = true;
    out() << "byte view (" << cpus << " CPUs), medians of " << reps << " runs: layout and first paint, Ctrl+End from "
          << "the first row, PageDown (ms, targets " << maxLayoutMs << ", " << maxStepMs << "), heap of its own (KiB, "
          << "target " << maxOwnKiB << ", less its window's surface)\n";
    out() << QStringLiteral("file").leftJustified(50) << "     MiB    layout      jump      page   own KiB\n";
    for (const QString& path : files) {
        QFile file(path);
        uchar* mapped = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
        if (!mapped) {
            out() << path << ": cannot be read\n";
            met = false;
            continue;
        }
        const ByteReader bytes(reinterpret_cast<const char*>(mapped), uint64_t(file.size()));
        QList<double> layout, jump, page, own;
        for (int run = 0; run < reps; ++run) {
            const ViewMeasures measures = measureView(bytes);
            layout.append(measures.layout);
            jump.append(measures.jump);
            page.append(measures.page);
            own.append(measures.ownKiB);
        }
        const bool fileMet = median(layout) <= maxLayoutMs && median(jump) <= maxStepMs && median(page) <= maxStepMs &&
                             median(own) <= maxOwnKiB;
        met = met && fileMet;
        out() << path.leftJustified(50) << QString::number(double(file.size()) / (1 << 20), 'f', 1).rightJustified(8)
              << QString::number(median(layout), 'f', 2).rightJustified(10)
              << QString::number(median(jump), 'f', 2).rightJustified(10)
              << QString::number(median(page), 'f', 2).rightJustified(10)
              << QString::number(median(own), 'f', 0).rightJustified(10) << (fileMet ? "  met" : "  MISSED") << "\n";
        out().flush();
    }

    QString error;
    const BytePattern pattern = *BytePattern::fromHex(QStringLiteral("de ad ?? ef 13 37"), &error);
    const std::vector<char> input = findInput(pattern);
    const ByteReader haystack(input.data(), input.size());
    out() << "byte pattern over " << (findBytesTotal >> 20) << " MiB (ms, target " << maxFindMs << " at all CPUs)\n";
    for (const int threads : {1, cpus}) {
        QList<double> times;
        std::optional<uint64_t> found;
        for (int run = 0; run < reps; ++run) {
            QElapsedTimer clock;
            clock.start();
            found = findBytes(haystack, pattern, 0, true, threads);
            times.append(double(clock.nsecsElapsed()) / 1e6);
        }
        const bool right = found && *found == input.size() - 4096 + 3;
        const bool findMet = right && (threads != cpus || median(times) <= maxFindMs);
        met = met && findMet;
        QList<double> counts;
        for (int run = 0; run < reps; ++run) {
            QElapsedTimer clock;
            clock.start();
            countBytes(haystack, pattern, 0, threads);
            counts.append(double(clock.nsecsElapsed()) / 1e6);
        }
        out() << "  " << threads << (threads == 1 ? " CPU:  " : " CPUs: ") << QString::number(median(times), 'f', 1)
              << (right ? "" : "  (wrong match)") << (threads == cpus ? (findMet ? "  met" : "  MISSED") : "")
              << "; counting every match " << QString::number(median(counts), 'f', 1) << "\n";
    }
    // Keys typed into the view while finds that match nothing walk the whole input.
    {
        ByteViewPane pane(haystack, nullptr);
        pane.resize(1000, 800);
        pane.show();
        QCoreApplication::processEvents();
        bool running = false;
        QObject::connect(&pane, &ByteViewPane::findFinished, [&running] { running = false; });
        QList<double> keys;
        QElapsedTimer walk;
        walk.start();
        for (int run = 0; run < reps; ++run) {
            running = true;
            pane.find(QStringLiteral("de ad be ef 13 37 42"), true);
            while (running) {
                keys.append(timed(pane.view(), [&] {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                    QCoreApplication::sendEvent(pane.view(), &press);
                }));
            }
        }
        const double slowest = keys.isEmpty() ? 0 : *std::max_element(keys.begin(), keys.end());
        const bool keysMet = slowest <= maxKeyMs;
        met = met && keysMet;
        out() << "  keys while " << reps << " finds walk (" << QString::number(double(walk.nsecsElapsed()) / 1e6, 'f', 1)
              << " ms in all): " << keys.size() << " answered, the slowest in " << QString::number(slowest, 'f', 1)
              << " ms (target " << maxKeyMs << ")" << (keysMet ? "  met" : "  MISSED") << "\n";
    }
    out() << (met ? "byte view: targets met\n" : "byte view: a target missed\n");
    return met ? 0 : 2;
}
