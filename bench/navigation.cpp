#include "navigation.h"

#include "backgroundfind.h"
#include "centralwidget.h"
#include "elfsymbolmodel.h"
#include "hexnumber.h"
#include "instructiondelegate.h"
#include "jumpgutter.h"
#include "median.h"
#include "mdielfdisassembled.h"
#include "rowview.h"
#include "workerbudget.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>
#include <thread>

#include <malloc.h>

namespace {

// Targets of the steps.
const double maxFindAllMs = 500;
const double maxJumpMs = 50;
const double maxCopyMs = 1000;
// A copy of this many rows (or of all, in a smaller list) must not freeze the window.
const int copiedRows = 1000000;
// An export of the whole listing against objdump -d of the same file.
const double maxExportRatio = 0.5;

const double maxViewLayoutMs = 20;
const double maxViewKiB = 2048;
const double maxViewStepMs = 50;
const double maxFindKeyMs = 50;
const int syntheticRows = 15000000;
// What the jump arrows may add to a scroll step, and the steps measured: a
// wheel step's rows each, half from the start of the list, half from its middle.
const double maxArrowsMs = 16;
const int scrollSteps = 50;
const int wheelRows = 3;

// No name or instruction text holds it, so the find walks every row.
const char* const absentNeedle = "no such text in any row~";

// A step, up to the window painted with its result: what follows a step
// (laying out the tree's newly opened section, painting the rows) is part of
// what the user waits for.
double timed(QWidget* window, const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    window->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

double peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

// The first instruction row at or after row, else the last one before it; -1 when none.
int instructionNear(DisassemblyListModel* model, int row)
{
    for (int after = row; after < model->rowCount(); ++after) {
        if (model->instructionAt(after))
            return after;
    }
    for (int before = row - 1; before >= 0; --before) {
        if (model->instructionAt(before))
            return before;
    }
    return -1;
}

// A call or jump from the middle of the list whose target lies in decoded code; -1 when none.
int followableFrom(DisassemblyListModel* model, int row)
{
    for (; row < model->rowCount(); ++row) {
        const std::optional<quint64> address = model->followTarget(row);
        if (address && model->rowOfAddress(*address) >= 0)
            return row;
    }
    return -1;
}

QString addressOfRow(DisassemblyListModel* model, int row)
{
    return HexNumber::format(model->instructionAt(row)->address);
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Rows that cost nothing until asked for, for the view's own figures.
class SyntheticRows : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : syntheticRows;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && role == Qt::DisplayRole ? QVariant(QStringLiteral("row %1").arg(index.row()))
                                                         : QVariant();
    }
};

// A second view of the list's model, as the window builds its own: shown and
// painted once; the heap it keeps is what it holds of its own.
void measureViewOf(DisassemblyListModel* model, Measures* measures)
{
    const size_t before = heapInUse();
    QElapsedTimer clock;
    clock.start();
    auto* view = new RowView;
    view->setItemDelegate(new InstructionDelegate(view));
    view->setModel(model);
    view->setSampleRows([model] { return model->sampleRows(); });
    view->resize(1200, 800);
    view->show();
    view->repaint();
    (*measures)[QStringLiteral("view_layout")] = double(clock.nsecsElapsed()) / 1e6;
    (*measures)[QStringLiteral("view_kib")] = double(heapInUse() - std::min(before, heapInUse())) / 1024;
    delete view;
}

// The steps of the synthetic list: open, End, Home, PageDown, Shift+End, Ctrl+A.
void measureSyntheticView(Measures* measures)
{
    SyntheticRows rows;
    RowView view;
    const auto key = [&](const char* name, Qt::Key pressed, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, pressed, modifiers);
        (*measures)[QString::fromLatin1(name)] = timed(&view, [&] { QCoreApplication::sendEvent(&view, &press); });
    };
    (*measures)[QStringLiteral("synthetic_open")] = timed(&view, [&] {
        view.setModel(&rows);
        view.resize(1200, 800);
        view.show();
    });
    key("synthetic_end", Qt::Key_End, Qt::NoModifier);
    key("synthetic_home", Qt::Key_Home, Qt::NoModifier);
    key("synthetic_pagedown", Qt::Key_PageDown, Qt::NoModifier);
    key("synthetic_shift_end", Qt::Key_End, Qt::ShiftModifier);
    key("synthetic_select_all", Qt::Key_A, Qt::ControlModifier);
    (*measures)[QStringLiteral("synthetic_ranges")] = double(view.selectionModel()->selection().size());
}

// A key typed while a walk over every row runs: the new request cancels the
// walk and starts its own, and the GUI thread is free again.
double findKeyDuringWalk(DisassemblyListModel* model)
{
    BackgroundFind finder(model, std::min(WorkerBudget::threads(), 8));
    finder.start(QByteArray(absentNeedle), 0, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QElapsedTimer clock;
    clock.start();
    finder.start(QByteArray(absentNeedle) + 'x', 0, true);
    return double(clock.nsecsElapsed()) / 1e6;
}

// Scroll steps from the start of the list (where the PLT's jumps all lead to
// its first entry) and from its middle, each timed whole (the window painted)
// and for the gutter's part of it: reading the rows near the view for their
// jumps, laying the arrows out and painting them.
void measureScrollSteps(RowView* list, JumpGutter* gutter, Measures* measures)
{
    QList<double> steps;
    QList<double> arrows;
    double arrowsMax = 0;
    size_t drawn = 0;
    for (int start : {0, list->model()->rowCount() / 2}) {
        list->setTopRow(start);
        gutter->repaint();
        for (int step = 0; step < scrollSteps / 2; ++step) {
            steps.append(timed(list->window(), [&] { list->setTopRow(list->topRow() + wheelRows); }));
            list->setTopRow(list->topRow() + wheelRows);
            QElapsedTimer clock;
            clock.start();
            gutter->repaint();
            arrows.append(double(clock.nsecsElapsed()) / 1e6);
            arrowsMax = std::max(arrowsMax, arrows.last());
            drawn += gutter->arrows().size();
        }
    }
    (*measures)[QStringLiteral("scroll_step")] = median(steps);
    (*measures)[QStringLiteral("arrows_step")] = median(arrows);
    (*measures)[QStringLiteral("arrows_step_max")] = arrowsMax;
    (*measures)[QStringLiteral("arrows_shown")] = double(drawn) / double(arrows.size());
}

} // namespace

// Until the copy or export under way ends, without taking a CPU from it.
static void waitForText(MdiElfDisassembled* window)
{
    if (!window->writingText())
        return;
    QEventLoop loop;
    QObject::connect(window, &MdiElfDisassembled::textWritten, &loop, &QEventLoop::quit);
    loop.exec();
}

// The whole listing written to a file, up to the file whole on disk.
static bool measureExport(MdiElfDisassembled* window, Measures* measures, QString* error)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("listing.txt"));
    QElapsedTimer clock;
    clock.start();
    if (!window->exportListing(path, error))
        return false;
    bool written = false;
    const QMetaObject::Connection told = QObject::connect(window, &MdiElfDisassembled::textWritten, window,
                                                          [&](bool completed) { written = completed; });
    waitForText(window);
    QObject::disconnect(told);
    (*measures)[QStringLiteral("export")] = double(clock.nsecsElapsed()) / 1e6;
    (*measures)[QStringLiteral("export_mib")] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    if (!written) {
        *error = QStringLiteral("the export of the listing failed");
        return false;
    }
    return true;
}

bool measureNavigation(CentralWidget* area, Measures* measures, QString* error)
{
    MdiElfDisassembled* window = nullptr;
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (auto* disassembly = qobject_cast<MdiElfDisassembled*>(sub))
            window = disassembly;
    }
    RowView* list = window ? window->findChild<RowView*>() : nullptr;
    auto* model = list ? dynamic_cast<DisassemblyListModel*>(list->model()) : nullptr;
    if (!model || model->rowCount() == 0) {
        *error = QStringLiteral("no disassembly rows");
        return false;
    }
    area->setActiveSubWindow(window);
    QCoreApplication::processEvents();
    (*measures)[QStringLiteral("rows")] = model->rowCount();

    bool found = true;
    (*measures)[QStringLiteral("find_all")] =
        timed(area->window(), [&] { found = window->findNext(QString::fromLatin1(absentNeedle), true); });
    if (found) {
        *error = QStringLiteral("the find of an absent text matched a row");
        return false;
    }

    // Go to an address deep in the list, then to one near its start.
    const int deep = instructionNear(model, model->rowCount() * 9 / 10);
    const int early = instructionNear(model, model->rowCount() / 10);
    if (deep < 0) {
        *error = QStringLiteral("no instruction rows");
        return false;
    }
    bool landed = true;
    (*measures)[QStringLiteral("goto_first")] = timed(area->window(), [&] { landed = window->goTo(addressOfRow(model, deep)); });
    // Aliases share their code: any row of the same address is the place.
    landed = landed && addressOfRow(model, window->currentRow()) == addressOfRow(model, deep);
    (*measures)[QStringLiteral("goto")] = timed(area->window(), [&] { landed = window->goTo(addressOfRow(model, early)) && landed; });
    if (!landed || addressOfRow(model, window->currentRow()) != addressOfRow(model, early)) {
        *error = QStringLiteral("a go-to did not land on its instruction");
        return false;
    }

    const int branch = followableFrom(model, model->rowCount() / 2);
    if (branch >= 0) {
        bool followed = false;
        (*measures)[QStringLiteral("follow")] = timed(area->window(), [&] { followed = window->follow(branch); });
        if (!followed) {
            *error = QStringLiteral("a follow did not move");
            return false;
        }
    }

    const int rows = std::min(copiedRows, model->rowCount());
    list->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(rows - 1, 0)),
                                   QItemSelectionModel::ClearAndSelect);
    QAction* copy = nullptr;
    for (QAction* action : list->actions()) {
        if (action->text() == QLatin1String("Copy"))
            copy = action;
    }
    if (!copy) {
        *error = QStringLiteral("no Copy action on the list");
        return false;
    }
    if (auto* gutter = window->findChild<JumpGutter*>())
        measureScrollSteps(list, gutter, measures);
    (*measures)[QStringLiteral("copy_rows")] = rows;
    // A big copy runs aside: the step lasts until the clipboard has it.
    (*measures)[QStringLiteral("copy")] = timed(area->window(), [&] {
        copy->trigger();
        waitForText(window);
    });
    (*measures)[QStringLiteral("navigation_peak_kib")] = peakKiB();
    QGuiApplication::clipboard()->clear();
    list->selectionModel()->clear();
    if (!measureExport(window, measures, error))
        return false;
    measureViewOf(model, measures);
    (*measures)[QStringLiteral("find_key")] = findKeyDuringWalk(model);
    measureSyntheticView(measures);
    return true;
}

// The row view: a second view over each file's list (laid out and painted
// once, and the heap it keeps), a key typed into find while a walk runs, and
// the steps over a synthetic list of fifteen million rows.
static bool printViews(QTextStream& out, const QList<QPair<QString, Measures>>& files)
{
    bool all = true;
    out << "\nThe row view (" << files.value(0).second.value(QStringLiteral("cpus"))
        << " CPUs): layout and first paint (ms, target " << maxViewLayoutMs << "), heap of its own (KiB, target "
        << maxViewKiB << "), a find key during a walk (ms, target " << maxFindKeyMs << ")\n";
    out << QStringLiteral("file").leftJustified(27) << "      rows    layout  own KiB  find key  targets\n";
    for (const auto& file : files) {
        const Measures& m = file.second;
        const auto value = [&m](const char* key) { return m.value(QString::fromLatin1(key)); };
        const bool met = value("view_layout") <= maxViewLayoutMs && value("view_kib") <= maxViewKiB &&
                         value("find_key") <= maxFindKeyMs;
        all = all && met;
        QString name = QFileInfo(file.first).fileName();
        if (name.size() > 26)
            name = name.left(25) + QLatin1Char('~');
        out << name.leftJustified(27) << QString::number(value("rows"), 'f', 0).rightJustified(10)
            << QString::number(value("view_layout"), 'f', 2).rightJustified(10)
            << QString::number(value("view_kib"), 'f', 0).rightJustified(9)
            << QString::number(value("find_key"), 'f', 2).rightJustified(10) << "  " << (met ? "met" : "MISSED")
            << "\n";
    }
    if (files.isEmpty())
        return all;
    const Measures& m = files.first().second;
    const auto value = [&m](const char* key) { return m.value(QString::fromLatin1(key)); };
    const char* const steps[] = {"synthetic_open",      "synthetic_end",        "synthetic_home",
                                 "synthetic_pagedown", "synthetic_shift_end", "synthetic_select_all"};
    bool met = value("synthetic_ranges") == 1;
    for (const char* step : steps)
        met = met && value(step) <= maxViewStepMs;
    all = all && met;
    out << "A synthetic list of " << syntheticRows << " rows (ms, target " << maxViewStepMs
        << " each): open, End, Home, PageDown, Shift+End, Ctrl+A (" << value("synthetic_ranges")
        << " range)\n  ";
    for (const char* step : steps)
        out << QString::number(value(step), 'f', 2).rightJustified(9);
    out << "  " << (met ? "met" : "MISSED") << "\n";
    return all;
}

// The jump arrows' part of a scroll step, beside the whole step.
static bool printArrows(QTextStream& out, const QList<QPair<QString, Measures>>& files)
{
    bool all = true;
    out << "\nJump arrows per scroll step of " << wheelRows << " rows (ms, "
        << files.value(0).second.value(QStringLiteral("cpus")) << " CPUs, median and worst of " << scrollSteps
        << " steps from the start and the middle of the list; target " << maxArrowsMs << "), the whole step painted, arrows shown\n";
    out << QStringLiteral("file").leftJustified(27) << "    arrows     worst  whole step  arrows shown  targets\n";
    for (const auto& file : files) {
        const Measures& m = file.second;
        const auto value = [&m](const char* key) { return m.value(QString::fromLatin1(key)); };
        const bool met = value("arrows_step_max") <= maxArrowsMs;
        all = all && met;
        QString name = QFileInfo(file.first).fileName();
        if (name.size() > 26)
            name = name.left(25) + QLatin1Char('~');
        out << name.leftJustified(27) << QString::number(value("arrows_step"), 'f', 2).rightJustified(10)
            << QString::number(value("arrows_step_max"), 'f', 2).rightJustified(10)
            << QString::number(value("scroll_step"), 'f', 2).rightJustified(12)
            << QString::number(value("arrows_shown"), 'f', 1).rightJustified(14) << "  " << (met ? "met" : "MISSED")
            << "\n";
    }
    return all;
}

// objdump's time is that of objdump -d to the null device: no file is written.
static bool printExport(QTextStream& out, const QList<QPair<QString, Measures>>& files)
{
    bool all = true;
    out << "\nExport listing… of the whole listing to a file (ms, " << files.value(0).second.value(QStringLiteral("cpus"))
        << " CPUs) against objdump -d (to the null device); target " << maxExportRatio << "x\n";
    out << QStringLiteral("file").leftJustified(27) << "      rows    export       MiB   objdump  ratio  targets\n";
    for (const auto& file : files) {
        const Measures& m = file.second;
        const auto value = [&m](const char* key) { return m.value(QString::fromLatin1(key)); };
        const double ratio = value("objdump") > 0 ? value("export") / value("objdump") : 0;
        const bool met = value("objdump") > 0 && ratio <= maxExportRatio;
        all = all && met;
        QString name = QFileInfo(file.first).fileName();
        if (name.size() > 26)
            name = name.left(25) + QLatin1Char('~');
        out << name.leftJustified(27) << QString::number(value("rows"), 'f', 0).rightJustified(10)
            << QString::number(value("export"), 'f', 1).rightJustified(10)
            << QString::number(value("export_mib"), 'f', 1).rightJustified(10)
            << QString::number(value("objdump"), 'f', 1).rightJustified(10)
            << QString::number(ratio, 'f', 2).rightJustified(7) << "  " << (met ? "met" : "MISSED") << "\n";
    }
    return all;
}

bool printNavigation(QTextStream& out, const QList<QPair<QString, Measures>>& files)
{
    bool all = true;
    out << "\nNavigating the disassembly (ms, " << files.value(0).second.value(QStringLiteral("cpus"))
        << " CPUs): a find over every row, the first go-to (sorts the address index), a later go-to,"
           "\na follow, a copy of up to "
        << copiedRows << " rows; targets " << maxFindAllMs << ", " << maxJumpMs << ", " << maxJumpMs << ", "
        << maxJumpMs << ", " << maxCopyMs << "\n";
    out << QStringLiteral("file").leftJustified(27)
        << "      rows  find all  1st go-to  go-to  follow      copy  peak MiB  targets\n";
    for (const auto& file : files) {
        const Measures& m = file.second;
        const auto value = [&m](const char* key) { return m.value(QString::fromLatin1(key)); };
        const bool met = value("find_all") <= maxFindAllMs && value("goto_first") <= maxJumpMs &&
                         value("goto") <= maxJumpMs && value("follow") <= maxJumpMs && value("copy") <= maxCopyMs;
        all = all && met;
        QString name = QFileInfo(file.first).fileName();
        if (name.size() > 26)
            name = name.left(25) + QLatin1Char('~');
        out << name.leftJustified(27) << QString::number(value("rows"), 'f', 0).rightJustified(10)
            << QString::number(value("find_all"), 'f', 1).rightJustified(10)
            << QString::number(value("goto_first"), 'f', 1).rightJustified(11)
            << QString::number(value("goto"), 'f', 2).rightJustified(7)
            << QString::number(value("follow"), 'f', 2).rightJustified(8)
            << QString::number(value("copy"), 'f', 1).rightJustified(10)
            << QString::number(value("navigation_peak_kib") / 1024, 'f', 0).rightJustified(10) << "  "
            << (met ? "met" : "MISSED") << "\n";
    }
    return printViews(out, files) && printArrows(out, files) && printExport(out, files) && all;
}
