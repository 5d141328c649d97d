#include "openonce.h"

#include "navigation.h"

#include "centralwidget.h"
#include "decodepool.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "fileinfo.h"
#include "mainwindow.h"
#include "mdielfhandler.h"
#include "openedelf.h"
#include "procstatus.h"
#include "rowview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiSubWindow>
#include <QStringList>

#include <algorithm>

#include <malloc.h>

namespace {

// Works from nanoseconds so that short steps keep their fraction: 1,500,000 ns gives 1.5.
double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Delivers what is posted, then runs every due timer and paint request; a few
// rounds, because handling one event (a layout) posts the next (its paint).
void settle()
{
    for (int round = 0; round < 4; ++round) {
        // Neither call waits for new events, so a timer that is not yet due does not hold up the
        // round.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

double countInstructions(ElfData* data)
{
    double count = 0;
    const QHash<uint32_t, ElfSymbolModel*> stores = data->getAllSections();
    for (ElfSymbolModel* store : stores) {
        for (elfSymbol* symbol : store->getKeys()) {
            if (const SymbolCode* code = store->getASMCode(symbol))
                count += double(code->size());
        }
    }
    return count;
}

// Compares the whole title, case included, and returns the first match or null. The callers depend
// on the exact window title "Disassembly".
QMdiSubWindow* subWindowTitled(CentralWidget* area, const QString& title)
{
    for (QMdiSubWindow* window : area->subWindowList()) {
        if (window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// Makes a tab current and waits until it has laid itself out and painted.
double switchTo(CentralWidget* area, QMdiSubWindow* window)
{
    QElapsedTimer clock;
    clock.start();
    area->setActiveSubWindow(window);
    settle();
    // repaint() paints at once, where update() would only queue the work and let it fall outside
    // the clock.
    area->window()->repaint();
    return elapsedMs(clock);
}

// Returns the time until the list has painted at its new end. The viewport is repainted, not the
// view itself, because an item view draws its rows there.
double scrollStep(QAbstractItemView* list, bool toBottom)
{
    QElapsedTimer clock;
    clock.start();
    if (toBottom)
        list->scrollToBottom();
    else
        list->scrollToTop();
    settle();
    list->viewport()->repaint();
    return elapsedMs(clock);
}

// A partly visible row counts, since the rectangles only have to intersect; visualRect is in
// viewport coordinates, like rect().
bool rowVisible(QAbstractItemView* list, int row)
{
    return list->viewport()->rect().intersects(list->visualRect(list->model()->index(row, 0)));
}

// Scrolls the list to its end and back, then goes round the tabs twice; records
// each kind's slowest step and checks that the list really reached its ends.
bool measureInteraction(CentralWidget* area, Measures* measures, QString* error)
{
    QMdiSubWindow* disassembly = subWindowTitled(area, QStringLiteral("Disassembly"));
    RowView* list = disassembly ? disassembly->findChild<RowView*>() : nullptr;
    if (!list || !list->model()) {
        *error = QStringLiteral("no disassembly list");
        return false;
    }
    switchTo(area, disassembly);
    // An empty model gives -1 here, which skips both end checks, so an empty list still passes.
    const int lastRow = list->model()->rowCount() - 1;
    (*measures)[QStringLiteral("scroll_bottom")] = scrollStep(list, true);
    if (lastRow >= 0 && !rowVisible(list, lastRow)) {
        *error = QStringLiteral("the list did not scroll to its last row");
        return false;
    }
    (*measures)[QStringLiteral("scroll_top")] = scrollStep(list, false);
    if (lastRow >= 0 && !rowVisible(list, 0)) {
        *error = QStringLiteral("the list did not scroll back to its first row");
        return false;
    }

    // Keeps the worst switch, not a mean: with three tabs, six switches of 4, 9, 3, 5, 6 and 3 ms
    // record 9.
    double slowestSwitch = 0;
    const QList<QMdiSubWindow*> tabs = area->subWindowList();
    for (int round = 0; round < 2; ++round) {
        for (QMdiSubWindow* tab : tabs)
            slowestSwitch = std::max(slowestSwitch, switchTo(area, tab));
    }
    (*measures)[QStringLiteral("tab_max")] = slowestSwitch;
    return true;
}

} // namespace

// The project handler's steps through the same opened-file object; the list is
// made to lay out and paint by showing its tab before the clock stops, so the
// open is timed up to a window that answers at once.
bool openOnce(const QString& path, Measures* measures, QString* error)
{
    MainWindow window;
    window.show();
    settle();
    CentralWidget* area = window.getCentralWidget();
    (*measures)[QStringLiteral("base_kib")] = statusKiB("VmHWM");
    (*measures)[QStringLiteral("rss_before_kib")] = statusKiB("VmRSS");
    (*measures)[QStringLiteral("cpus")] = WorkerBudget::usableCpus();
    (*measures)[QStringLiteral("threads")] = DecodePool().threadCount();

    QFile file(path);
    OpenedElf opened;
    QElapsedTimer total;
    total.start();
    QElapsedTimer phase;
    phase.start();
    OpenedElf::Result result = opened.read(file);
    (*measures)[QStringLiteral("read")] = elapsedMs(phase);
    if (result != OpenedElf::Opened) {
        *error = QStringLiteral("not an ELF file");
        return false;
    }

    phase.restart();
    result = opened.parse();
    (*measures)[QStringLiteral("parse")] = elapsedMs(phase);
    (*measures)[QStringLiteral("parsed_kib")] = statusKiB("VmHWM");
    if (result != OpenedElf::Opened) {
        *error = QStringLiteral("the reader refused the file (result %1)").arg(result);
        return false;
    }

    phase.restart();
    auto* handler = new MdiElfHandler(area, opened.getProjectElf());
    handler->showMdiSubWindow();
    settle();
    QMdiSubWindow* disassembly = subWindowTitled(area, QStringLiteral("Disassembly"));
    QMdiSubWindow* hexDump = area->activeSubWindow();
    if (disassembly && hexDump) {
        switchTo(area, disassembly);
        switchTo(area, hexDump);
    }
    (*measures)[QStringLiteral("windows")] = elapsedMs(phase);
    (*measures)[QStringLiteral("total")] = elapsedMs(total);
    (*measures)[QStringLiteral("opened_kib")] = statusKiB("VmHWM");

    (*measures)[QStringLiteral("instructions")] = countInstructions(opened.getElfData());
    (*measures)[QStringLiteral("size_bytes")] = double(opened.getFileInfo()->getDataSize());
    const bool interactive = measureInteraction(area, measures, error);
    (*measures)[QStringLiteral("peak_kib")] = statusKiB("VmHWM");
    const bool navigated = interactive && measureNavigation(area, measures, error);

    phase.restart();
    opened.close([handler] { delete handler; });
    settle();
    (*measures)[QStringLiteral("close")] = elapsedMs(phase);
    (*measures)[QStringLiteral("rss_closed_kib")] = statusKiB("VmRSS");
    // What glibc keeps of the freed heap, once it gives its free pages back.
    malloc_trim(0);
    (*measures)[QStringLiteral("rss_trimmed_kib")] = statusKiB("VmRSS");
    return navigated;
}

// QMap iterates in key order, so equal maps give equal lines. Values are rounded to three
// decimals: 12.34567 is written as 12.346. Keys must contain neither a space nor an equals sign,
// or parseMeasures splits them wrongly.
QString formatMeasures(const Measures& measures)
{
    QStringList fields;
    for (auto it = measures.cbegin(); it != measures.cend(); ++it)
        fields.append(it.key() + QLatin1Char('=') + QString::number(it.value(), 'f', 3));
    return fields.join(QLatin1Char(' '));
}

Measures parseMeasures(const QString& line)
{
    Measures measures;
    for (const QString& field : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int equals = int(field.indexOf(QLatin1Char('=')));
        if (equals > 0)
            measures.insert(field.left(equals), field.mid(equals + 1).toDouble());
    }
    return measures;
}
