// quarnel_bench: what opening a big ELF file costs, against objdump -d on the
// same file in the same run. Each repetition of an open runs in a child process
// of its own (this program re-run with --one), so that its peak memory is its own.

#include "cancelopen.h"
#include "byteviewbench.h"
#include "decodeonly.h"
#include "decodepool.h"
#include "inspectbench.h"
#include "machinefiles.h"
#include "median.h"
#include "navigation.h"
#include "openonce.h"
#include "referencesonly.h"
#include "referencesopen.h"
#include "startup.h"
#include "stringsopen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstring>

namespace {

// runOne prints this ahead of its measures and runChild looks for it at the start of a line, which
// tells the measures apart from anything else on the child's standard output.
const char* const measuresTag = "measures: ";

// The generated libraries: about a million instructions, and ten times fewer
// to show how the cost grows.
const int largeFixtureFunctions = 30000;
// Its result is marked as not judged in runAll and serves as the small end of the growth
// comparison.
const int smallFixtureFunctions = 3000;
// One function symbol of this many instructions: the cost per instruction must
// not grow with the size of one entry.
const int oneSymbolInstructions = 10 * 1000 * 1000;

// Targets an open must meet: a share of objdump's time, at most the first with
// all CPUs, the second with two or fewer.
const double maxRatioToObjdump = 0.10;
const double maxRatioToObjdumpOnTwoCpus = 0.20;
const double bytesPerInstruction = 64;
// The one-symbol file's time per instruction against that of a big library.
const double maxOneSymbolFactor = 1.5;
const double maxStepMs = 100;
// The whole open with its windows against the core's read and parse, judged on
// the biggest file of the run, where the windows' share of the work shows most.
const double maxWindowsOverCore = 1.5;
const double maxKeptAfterCloseMiB = 64;
// The per-instruction cost at the larger size may exceed the smaller one's by
// this much and still count as linear growth.
const double maxGrowthFactor = 1.2;

struct Options
{
    int reps = 5;
    int cpus = 0; // 0: all the CPUs the process may run on
    bool fixtures = false;
    bool decode = false;
    bool references = false;
    bool referencesInOpen = false;
    bool stringsInOpen = false;
    bool cancel = false;
    bool inspect = false;
    bool bytes = false;
    bool startup = false;
    QString one;
    QStringList files;
};

struct FileResult
{
    QString path;
    // The smaller generated library only shows how the cost grows: at a tenth of
    // the size the application's own start-up memory and its fixed cost of
    // painting the windows dominate, so the targets are not applied to it.
    bool judged = true;
    Measures ours; // medians
    double objdumpMs = 0;
};

// One stream for the whole process, made at first use. Text waits in its buffer until it is
// flushed, which is why the callers flush before long work and after each finished row.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

void usage()
{
    err() << "usage: quarnel_bench [--reps N] [--cpus N] [--fixtures] [FILES...]\n"
             "       quarnel_bench --decode [--reps N] [--cpus N] FILES...\n"
             "       quarnel_bench --references FILES...\n"
             "       quarnel_bench --references-open [--reps N] [--cpus N] FILES...\n"
             "       quarnel_bench --strings-open [--reps N] [--cpus N] FILES...\n"
             "       quarnel_bench --cancel [--reps N] [--cpus N] FILES...\n"
             "       quarnel_bench --inspect [--reps N] [FILES...]\n"
             "       quarnel_bench --one FILE [--cpus N]\n"
             "       quarnel_bench --bytes [--reps N] [FILES...]\n"
             "       quarnel_bench --startup [--reps N]\n"
             "Without FILES, measures the two generated libraries, a generated one-symbol file of\n"
             "10 M instructions and a Go program of the machine (20-150 MB, kubectl preferred);\n"
             "--fixtures adds these and the machine's biggest ELF file to FILES.\n"
             "--cpus runs the opens under an affinity of N CPUs.\n"
             "--decode times the decoding of each file's .text alone at 1, 2 and all CPUs (or N).\n"
             "--references times the reference index of each file's code, built on one CPU, and the\n"
             "  listing of malloc@plt's references.\n"
             "--references-open times the parse of each file with and without references, alternating,\n"
             "  at 1 and all CPUs (or N), and the listing of malloc@plt's references after it.\n"
             "--strings-open times the parse of each file with and without finding its strings,\n"
             "  alternating, at 1 and all CPUs (or N), and the annotations of every targeted instruction.\n"
             "--cancel times how soon an open stops once cancelled, in the read and halfway through\n"
             "  the parse, at 2 and all CPUs (or N).\n"
             "--inspect times quarnel-inspect: hardening on the biggest ELF file, hardening --dir over\n"
             "  the program and library directories against checksec, rows of FILES (default node,\n"
             "  libjvm, libLLVM-15 and kubectl) against objdump -d -w.\n"
             "--one opens FILE once in this process and prints its measures.\n"
             "--bytes measures the byte view over FILES (the machine's biggest ELF file by default) and\n"
             "  a byte pattern found over 100 MiB.\n"
             "--startup times start-up to a painted empty window, each start a process of its own.\n";
}

bool parseOptions(const QStringList& args, Options* options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--reps") && i + 1 < args.size()) {
            options->reps = args.at(++i).toInt();
            if (options->reps < 1)
                return false;
        } else if (arg == QLatin1String("--cpus") && i + 1 < args.size()) {
            options->cpus = args.at(++i).toInt();
            if (options->cpus < 1)
                return false;
        } else if (arg == QLatin1String("--decode")) {
            options->decode = true;
        } else if (arg == QLatin1String("--references")) {
            options->references = true;
        } else if (arg == QLatin1String("--references-open")) {
            options->referencesInOpen = true;
        } else if (arg == QLatin1String("--strings-open")) {
            options->stringsInOpen = true;
        } else if (arg == QLatin1String("--cancel")) {
            options->cancel = true;
        } else if (arg == QLatin1String("--inspect")) {
            options->inspect = true;
        } else if (arg == QLatin1String("--bytes")) {
            options->bytes = true;
        } else if (arg == QLatin1String("--startup")) {
            options->startup = true;
        } else if (arg == QLatin1String("--one") && i + 1 < args.size()) {
            options->one = args.at(++i);
        } else if (arg == QLatin1String("--fixtures")) {
            options->fixtures = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            options->files.append(arg);
        }
    }
    return true;
}

// Each measure gets its own median, so the figures of one result can stem from different runs, and
// read, parse and windows need not add up to total. The keys are those of the first run, so the
// list must not be empty.
Measures medians(const QList<Measures>& runs)
{
    Measures result;
    for (const QString& key : runs.first().keys()) {
        QList<double> values;
        for (const Measures& run : runs)
            values.append(run.value(key));
        result.insert(key, median(values));
    }
    return result;
}

// Runs a generator unless its file is already cached in the build tree.
QString generated(const QString& generatorScript, const QStringList& arguments, const QString& path)
{
    err() << "preparing " << path << "\n";
    err().flush();
    QProcess generator;
    // The generator writes straight to this program's own output and error streams, so its
    // messages show while it works.
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral(QUARNEL_BENCH_PYTHON),
                    QStringList{generatorScript} + arguments + QStringList{QStringLiteral("--out"), path});
    // The wait has no time limit, as generating a big file can take long. A clean exit alone is
    // not enough: the file must exist too. An empty string tells the caller of a failure that has
    // already been reported.
    if (!generator.waitForFinished(-1) || generator.exitStatus() != QProcess::NormalExit ||
        generator.exitCode() != 0 || !QFileInfo::exists(path)) {
        err() << "cannot generate " << path << "\n";
        return QString();
    }
    return path;
}

// The number of functions is part of the file name, so the small and the large library lie side by
// side. printOneSymbolLine builds the same name to find the large one, so the two must change
// together.
QString fixture(int functions)
{
    return generated(QStringLiteral(QUARNEL_BENCH_GENERATOR),
                     {QStringLiteral("--functions"), QString::number(functions)},
                     QStringLiteral(QUARNEL_BENCH_FIXTURE_DIR "/libquarnelbench-%1.so").arg(functions));
}

QString oneSymbolFixture()
{
    return generated(QStringLiteral(QUARNEL_BENCH_ONE_SYMBOL_GENERATOR),
                     {QStringLiteral("--instructions"), QString::number(oneSymbolInstructions)},
                     QStringLiteral(QUARNEL_BENCH_FIXTURE_DIR "/libquarnelonesymbol-%1.so").arg(oneSymbolInstructions));
}

// Tells the file by its name, which must keep the prefix that oneSymbolFixture gives it.
bool isOneSymbolFixture(const QString& path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1String("libquarnelonesymbol"));
}

// Runs this program again with --one and reads the measures from its output. The two sides agree
// on three things: the options passed, the tagged line that carries the measures, and exit code 0
// for success.
bool runChild(const QString& path, int cpus, Measures* measures)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for the child alone, so the open builds and paints its windows without a display
    // whatever platform the caller's environment names.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setReadChannel(QProcess::StandardOutput);
    QStringList arguments{QStringLiteral("--one"), path};
    // The child narrows its own affinity; this process keeps its own, so objdump in between is not
    // confined by --cpus.
    if (cpus > 0)
        arguments << QStringLiteral("--cpus") << QString::number(cpus);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(measuresTag))) {
            *measures = parseMeasures(line.mid(int(strlen(measuresTag))));
            // The tagged line does not prove success: runOne also prints it for a failed open that
            // had got as far as a total. The exit code decides.
            return child.exitCode() == 0;
        }
    }
    err() << "the open of " << path << " failed:\n" << child.readAllStandardError() << "\n";
    return false;
}

double runObjdump(const QString& path)
{
    QProcess objdump;
    // The text goes to the null device rather than through a pipe, so the time does not include
    // this process reading it.
    objdump.setStandardOutputFile(QProcess::nullDevice());
    objdump.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // Started before the process is, so the time covers objdump's start-up as well as its work. A
    // failed run gives -1.
    clock.start();
    objdump.start(QStringLiteral("objdump"), {QStringLiteral("-d"), path});
    if (!objdump.waitForFinished(-1) || objdump.exitCode() != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

// Ours and objdump take turns, so that a change of machine load falls on both.
bool measureFile(const QString& path, int reps, int cpus, FileResult* result)
{
    QList<Measures> runs;
    QList<double> objdumpTimes;
    for (int rep = 0; rep < reps; ++rep) {
        err() << QFileInfo(path).fileName() << ": repetition " << rep + 1 << " of " << reps << "\n";
        err().flush();
        Measures run;
        // One failed open ends the whole file: a median over the remaining runs would hide the
        // failure.
        if (!runChild(path, cpus, &run))
            return false;
        runs.append(run);
        objdumpTimes.append(runObjdump(path));
    }
    result->path = path;
    result->ours = medians(runs);
    result->objdumpMs = median(objdumpTimes);
    return true;
}

double mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// Goes by the CPU count that the open itself reported and not by the option, so it also fits a
// machine that has two CPUs or fewer and a run without --cpus.
double ratioTarget(const Measures& m)
{
    return m.value(QStringLiteral("cpus")) <= 2 ? maxRatioToObjdumpOnTwoCpus : maxRatioToObjdump;
}

// In bytes. A file of 30,000,000 bytes with 1,000,000 instructions has a budget of 94,000,000
// bytes.
double budgetBytes(const Measures& m)
{
    return m.value(QStringLiteral("size_bytes")) + bytesPerInstruction * m.value(QStringLiteral("instructions"));
}

// The longest single wait after the open: a jump to the end of the list, the jump back, or the
// slowest tab switch.
double largestStep(const Measures& m)
{
    return std::max({m.value(QStringLiteral("scroll_bottom")), m.value(QStringLiteral("scroll_top")),
                     m.value(QStringLiteral("tab_max"))});
}

double nsPerInstruction(const Measures& m)
{
    const double count = m.value(QStringLiteral("instructions"));
    // total is in milliseconds, hence the factor of a million: 500 ms for 1,000,000 instructions
    // is 500 ns each. Without instructions the result is 0 instead of a division by zero.
    return count > 0 ? m.value(QStringLiteral("total")) * 1e6 / count : 0;
}

// Pads on the left to the width but cuts nothing, so a number wider than its column pushes the
// rest of the row to the right.
QString cell(double value, int width, int decimals = 0)
{
    return QString::number(value, 'f', decimals).rightJustified(width);
}

QString nameCell(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    // The column is 27 wide and keeps a blank at its end. A name of 30 characters is cut to 25 and
    // a "~", which makes 26.
    if (name.size() > 26)
        name = name.left(25) + QLatin1Char('~');
    return name.leftJustified(27);
}

// The CPUs and the decoding pool's threads the open ran with, beside each figure.
QString cpuCells(const Measures& m)
{
    return cell(m.value(QStringLiteral("cpus")), 5) + cell(m.value(QStringLiteral("threads")), 8);
}

void printOpenTable(const QList<FileResult>& results, int reps)
{
    out() << "\nOpening (median of " << reps << " runs, each in a fresh process; times in ms)\n";
    // The headings are spaced by hand to match the widths given to cell() below; a change to one
    // needs the same change to the other.
    out() << nameCell(QStringLiteral("file")) << " cpus threads   MiB  instructions    read   parse windows   total"
             " objdump  ratio  ns/instr\n";
    for (const FileResult& r : results) {
        const Measures& m = r.ours;
        out() << nameCell(r.path) << cpuCells(m) << cell(mib(m.value(QStringLiteral("size_bytes"))), 6, 1)
              << cell(m.value(QStringLiteral("instructions")), 14) << cell(m.value(QStringLiteral("read")), 8)
              << cell(m.value(QStringLiteral("parse")), 8) << cell(m.value(QStringLiteral("windows")), 8)
              << cell(m.value(QStringLiteral("total")), 8) << cell(r.objdumpMs, 8)
              << cell(m.value(QStringLiteral("total")) / r.objdumpMs, 7, 2) << cell(nsPerInstruction(m), 10)
              << "\n";
    }
}

void printMemoryTable(const QList<FileResult>& results)
{
    out() << "\nPeak resident memory (VmHWM, MiB) before the open, after parsing, after the windows, at the end;"
             "\nbudget = file size + " << bytesPerInstruction << " B per instruction\n";
    out() << nameCell(QStringLiteral("file")) << " cpus threads before  parsed  opened    peak  budget"
             "  (peak-before)/instr  (peak-before-file)/instr\n";
    for (const FileResult& r : results) {
        const Measures& m = r.ours;
        // The child reports memory in KiB. It is turned into bytes here so that mib() and the
        // per-instruction figures can work with the file size, which is in bytes.
        const double base = m.value(QStringLiteral("base_kib")) * 1024;
        const double peak = m.value(QStringLiteral("peak_kib")) * 1024;
        const double count = m.value(QStringLiteral("instructions"));
        out() << nameCell(r.path) << cpuCells(m) << cell(mib(base), 7)
              << cell(mib(m.value(QStringLiteral("parsed_kib")) * 1024), 8)
              << cell(mib(m.value(QStringLiteral("opened_kib")) * 1024), 8) << cell(mib(peak), 8)
              << cell(mib(budgetBytes(m)), 8) << cell(count > 0 ? (peak - base) / count : 0, 17) << " B"
              << cell(count > 0 ? (peak - base - m.value(QStringLiteral("size_bytes"))) / count : 0, 24) << " B\n";
    }
}

// The measure named by after less the resident memory before the open, both in KiB, as MiB:
// 307,200 after and 256,000 before gives 50. It is negative when the process ends up smaller than
// it began.
double keptAfterCloseMiB(const Measures& m, const char* after)
{
    return (m.value(QString::fromLatin1(after)) - m.value(QStringLiteral("rss_before_kib"))) / 1024;
}

void printCloseTable(const QList<FileResult>& results)
{
    out() << "\nResident memory (VmRSS, MiB) before the open, after the close, and after malloc_trim(0)\n";
    out() << nameCell(QStringLiteral("file")) << " cpus threads before  closed trimmed  kept  kept trimmed\n";
    for (const FileResult& r : results) {
        const Measures& m = r.ours;
        out() << nameCell(r.path) << cpuCells(m) << cell(m.value(QStringLiteral("rss_before_kib")) / 1024, 7)
              << cell(m.value(QStringLiteral("rss_closed_kib")) / 1024, 8)
              << cell(m.value(QStringLiteral("rss_trimmed_kib")) / 1024, 8)
              << cell(keptAfterCloseMiB(m, "rss_closed_kib"), 6)
              << cell(keptAfterCloseMiB(m, "rss_trimmed_kib"), 13) << "\n";
    }
}

void printResponsivenessTable(const QList<FileResult>& results)
{
    out() << "\nAfter opening (ms): disassembly list scrolled to its end and back, tabs switched round twice\n";
    out() << nameCell(QStringLiteral("file")) << " to end  to top  slowest tab  largest step   close\n";
    for (const FileResult& r : results) {
        const Measures& m = r.ours;
        out() << nameCell(r.path) << cell(m.value(QStringLiteral("scroll_bottom")), 7, 1)
              << cell(m.value(QStringLiteral("scroll_top")), 8, 1) << cell(m.value(QStringLiteral("tab_max")), 13, 1)
              << cell(largestStep(m), 14, 1) << cell(m.value(QStringLiteral("close")), 8) << "\n";
    }
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// Prints each file's targets; returns whether all were met on the judged files.
bool printTargets(const QList<FileResult>& results)
{
    bool all = true;
    out() << "\nTargets\n";
    for (const FileResult& r : results) {
        const Measures& m = r.ours;
        const double ratio = m.value(QStringLiteral("total")) / r.objdumpMs;
        // Growth from the start of the open to the peak, in bytes like the budget, so the
        // application's own start-up memory is not held against the open.
        const double above = (m.value(QStringLiteral("peak_kib")) - m.value(QStringLiteral("base_kib"))) * 1024;
        // runObjdump gives -1 when it fails, and the negative ratio that follows would pass as
        // fast; the first test turns that into a miss.
        const bool fast = r.objdumpMs > 0 && ratio <= ratioTarget(m);
        const bool small = above <= budgetBytes(m);
        const bool responsive = largestStep(m) <= maxStepMs;
        // Judged on the memory as the close leaves it, before malloc_trim. The trimmed figure
        // appears in the close table and has no target.
        const double kept = keptAfterCloseMiB(m, "rss_closed_kib");
        const bool released = kept <= maxKeptAfterCloseMiB;
        if (r.judged)
            all = all && fast && small && responsive && released;
        // A file that is not judged shows its figures with "-" in place of a verdict, and its
        // misses do not touch the result.
        const auto judge = [&r](bool met) { return r.judged ? verdict(met) : QStringLiteral("-"); };
        out() << nameCell(r.path) << " open <= " << ratioTarget(m) << "x objdump at " << m.value(QStringLiteral("cpus"))
              << " CPUs: " << judge(fast) << " (" << QString::number(ratio, 'f', 2)
              << "x);  memory above the start <= budget: " << judge(small) << " ("
              << QString::number(mib(above), 'f', 0) << " of " << QString::number(mib(budgetBytes(m)), 'f', 0)
              << " MiB);  steps <= " << maxStepMs << " ms: " << judge(responsive) << ";  kept after close <= "
              << maxKeptAfterCloseMiB << " MiB: " << judge(released) << " (" << QString::number(kept, 'f', 0)
              << " MiB)"
              << (r.judged ? "" : "  (reference size for the growth line only)") << "\n";
    }
    return all;
}

double coreOpenMs(const Measures& m)
{
    return m.value(QStringLiteral("read")) + m.value(QStringLiteral("parse"));
}

// The whole open (read, parse and the windows laid out and painted) against
// the core's read and parse alone, for each file; the biggest file decides.
bool printWindowsOverCore(const QList<FileResult>& results)
{
    const FileResult* biggest = nullptr;
    for (const FileResult& r : results) {
        if (!biggest || r.ours.value(QStringLiteral("size_bytes")) > biggest->ours.value(QStringLiteral("size_bytes")))
            biggest = &r;
    }
    out() << "\nWhole open against the core's open (ms; the biggest file judged)\n";
    out() << nameCell(QStringLiteral("file")) << " cpus threads    core windows   whole  ratio\n";
    bool met = true;
    for (const FileResult& r : results) {
        const Measures& m = r.ours;
        const double core = coreOpenMs(m);
        const double ratio = core > 0 ? m.value(QStringLiteral("total")) / core : 0;
        out() << nameCell(r.path) << cpuCells(m) << cell(core, 8) << cell(m.value(QStringLiteral("windows")), 8)
              << cell(m.value(QStringLiteral("total")), 8) << cell(ratio, 7, 2);
        if (&r == biggest) {
            met = core > 0 && ratio <= maxWindowsOverCore;
            out() << "  <= " << maxWindowsOverCore << "x: " << verdict(met);
        }
        out() << "\n";
    }
    return met;
}

// Per-instruction cost from size to size, files ordered by instruction count;
// growth counts as linear when the cost per instruction at the largest size is
// at most maxGrowthFactor times that at the smallest, and the two differ
// tenfold or more in instructions. Returns false only when growth is measured
// and not linear.
bool printGrowth(QList<FileResult> results)
{
    const auto count = [](const FileResult& r) { return r.ours.value(QStringLiteral("instructions")); };
    // The list was passed by value, so sorting it leaves the caller's order alone, which the later
    // lines and tables follow.
    std::sort(results.begin(), results.end(),
              [&count](const FileResult& a, const FileResult& b) { return count(a) < count(b); });
    out() << "\nGrowth (time per instruction of the whole open, by size)\n";
    for (const FileResult& r : results)
        out() << nameCell(r.path) << cell(count(r), 10) << " instructions " << cell(nsPerInstruction(r.ours), 6)
              << " ns\n";
    const FileResult& fewest = results.first();
    const FileResult& most = results.last();
    // The first test also keeps the divisions below from having a zero count under them. Files of
    // 100,000 and 1,000,000 instructions just qualify, while 150,000 and 1,000,000 do not.
    if (count(fewest) <= 0 || count(most) < 10 * count(fewest)) {
        out() << "needs two files whose instruction counts differ tenfold\n";
        return true;
    }
    // 330 ns per instruction at the largest size against 300 ns at the smallest is a factor of
    // 1.1, within the limit of 1.2. Files of sizes in between are printed but do not enter the
    // verdict.
    const double factor = nsPerInstruction(most.ours) / nsPerInstruction(fewest.ours);
    const bool linear = factor <= maxGrowthFactor;
    out() << QString::number(count(most) / count(fewest), 'f', 1) << "x the instructions, "
          << QString::number(most.ours.value(QStringLiteral("total")) / fewest.ours.value(QStringLiteral("total")),
                             'f', 1)
          << "x the time: per instruction " << QString::number(factor, 'f', 2) << "x; linear " << verdict(linear)
          << "\n";
    return linear;
}

// The one-symbol file's time per instruction against a big library's: libLLVM
// when measured, else the larger generated library. True when not measured.
bool printOneSymbolLine(const QList<FileResult>& results)
{
    const FileResult* one = nullptr;
    const FileResult* reference = nullptr;
    // A libLLVM replaces whatever reference was found before it, while the generated library is
    // taken when there is none yet. The preference therefore holds in whichever order the files
    // come.
    for (const FileResult& r : results) {
        const QString name = QFileInfo(r.path).fileName();
        if (isOneSymbolFixture(r.path))
            one = &r;
        else if (name.startsWith(QLatin1String("libLLVM")))
            reference = &r;
        else if (!reference && name == QStringLiteral("libquarnelbench-%1.so").arg(largeFixtureFunctions))
            reference = &r;
    }
    if (!one || !reference)
        return true;
    // A one-symbol file at 420 ns per instruction against a library at 300 ns gives 1.4, which is
    // within the limit of 1.5.
    const double factor = nsPerInstruction(one->ours) / nsPerInstruction(reference->ours);
    const bool flat = factor <= maxOneSymbolFactor;
    out() << "\nOne symbol of " << one->ours.value(QStringLiteral("instructions")) << " instructions: "
          << QString::number(nsPerInstruction(one->ours), 'f', 0) << " ns per instruction, "
          << QString::number(factor, 'f', 2) << "x that of " << QFileInfo(reference->path).fileName() << " ("
          << QString::number(nsPerInstruction(reference->ours), 'f', 0) << " ns); <= " << maxOneSymbolFactor << "x: "
          << verdict(flat) << "\n";
    return flat;
}

// The child's side of runChild. Errors go to standard error, which the parent passes on if it
// finds no tagged line.
int runOne(const QString& path)
{
    Measures measures;
    QString error;
    const bool opened = openOnce(path, &measures, &error);
    if (!opened)
        err() << path << ": " << error << "\n";
    // Without a total the open did not get far enough for its measures to mean anything, so no
    // tagged line is printed and the parent reports the failure.
    if (!measures.contains(QStringLiteral("total")))
        return 1;
    out() << measuresTag << formatMeasures(measures) << "\n";
    return opened ? 0 : 1;
}

int runAll(Options options)
{
    QStringList references;
    if (options.files.isEmpty() || options.fixtures) {
        const bool machineWide = options.fixtures;
        for (int functions : {smallFixtureFunctions, largeFixtureFunctions}) {
            const QString path = fixture(functions);
            if (path.isEmpty())
                return 1;
            options.files.append(path);
            if (functions == smallFixtureFunctions)
                references.append(path);
        }
        const QString oneSymbol = oneSymbolFixture();
        if (oneSymbol.isEmpty())
            return 1;
        options.files.append(oneSymbol);
        err() << "looking for a Go program" << (machineWide ? " and the biggest ELF file" : "") << "\n";
        err().flush();
        const MachineFiles machine = findMachineFiles();
        for (const QString& path : {machine.goProgram, machineWide ? machine.biggestElf : QString()}) {
            if (!path.isEmpty() && !options.files.contains(path))
                options.files.append(path);
        }
        if (machine.goProgram.isEmpty())
            err() << "no Go program of " << smallestGoProgram / 1000000 << "-" << largestGoProgram / 1000000
                  << " MB on this machine\n";
    }
    QList<FileResult> results;
    for (const QString& file : options.files) {
        FileResult result;
        if (!measureFile(QFileInfo(file).absoluteFilePath(), options.reps, options.cpus, &result))
            return 1;
        result.judged = !references.contains(file);
        results.append(result);
    }
    printOpenTable(results, options.reps);
    printMemoryTable(results);
    printCloseTable(results);
    printResponsivenessTable(results);
    const bool targets = printTargets(results);
    const bool windowsCheap = printWindowsOverCore(results);
    const bool linear = printGrowth(results);
    const bool flat = printOneSymbolLine(results);
    QList<QPair<QString, Measures>> navigation;
    for (const FileResult& r : results) {
        Measures measures = r.ours;
        measures[QStringLiteral("objdump")] = r.objdumpMs;
        navigation.append({r.path, measures});
    }
    const bool navigated = printNavigation(out(), navigation);
    out().flush();
    return targets && windowsCheap && linear && flat && navigated ? 0 : 2;
}

// Decoding at 1 and 2 CPUs and at all of them, unless --cpus names one count.
QList<int> decodeCpuCounts(int cpus)
{
    if (cpus > 0)
        return {cpus};
    QList<int> counts{1};
    for (int count : {2, WorkerBudget::usableCpus()}) {
        if (count > counts.last())
            counts.append(count);
    }
    return counts;
}

int runDecode(const Options& options)
{
    if (options.files.isEmpty()) {
        usage();
        return 1;
    }
    out() << "\nDecoding .text alone (median of " << options.reps
          << " runs; ms): the caller counting the instructions, or filing them into a store\n";
    out() << nameCell(QStringLiteral("file")) << "mode       runs    MiB  instructions cpus threads  counted"
             "    filed  objdump count/obj file/obj speedup  in flight MiB\n";
    for (const QString& path : options.files) {
        err() << QFileInfo(path).fileName() << ": decoding\n";
        err().flush();
        QList<DecodeSubject> subjects;
        QString error;
        // The measuring narrows the affinity for each count and puts it back, so the objdump runs
        // that follow have the CPUs this process started with.
        if (!measureDecoding(path, decodeCpuCounts(options.cpus), options.reps, &subjects, &error)) {
            err() << path << ": " << error << "\n";
            return 1;
        }
        QList<double> objdumpTimes;
        for (int rep = 0; rep < options.reps; ++rep)
            objdumpTimes.append(runObjdump(path));
        const double objdumpMs = median(objdumpTimes);
        for (const DecodeSubject& subject : subjects) {
            // The base of the speedup column is the first count measured. That is one CPU by
            // default; with --cpus there is a single count, and its speedup is 1.0.
            const double oneCpuMs = subject.measures.first().countMs;
            for (const DecodeMeasure& m : subject.measures) {
                // The first two columns after the file describe the kind of runs and repeat on
                // each of its rows. The two ratios set counting and filing against the same
                // objdump median, so they can be compared down the table.
                out() << nameCell(path) << subject.mode.leftJustified(8) << cell(subject.runs, 8)
                      << cell(mib(subject.bytes), 7, 1) << cell(m.instructions, 14) << cell(m.cpus, 5)
                      << cell(m.threads, 8) << cell(m.countMs, 9) << cell(m.fileMs, 9) << cell(objdumpMs, 9)
                      << cell(m.countMs / objdumpMs, 10, 3) << cell(m.fileMs / objdumpMs, 9, 3)
                      << cell(oneCpuMs / m.countMs, 8, 1) << cell(m.inFlightKiB / 1024, 15, 1) << "\n";
            }
        }
        out().flush();
    }
    return 0;
}

// The branches objdump -d prints to the entry named name, as "<name>".
int objdumpBranchesTo(const QString& path, const QString& name)
{
    QProcess objdump;
    objdump.setStandardErrorFile(QProcess::nullDevice());
    // -w keeps a long instruction on one line, which the matching below relies on.
    objdump.start(QStringLiteral("objdump"), {QStringLiteral("-d"), QStringLiteral("-w"), path});
    if (!objdump.waitForStarted(-1))
        return -1;
    // Matches the mnemonic after a tab, a call or a jump with its optional prefixes, then the
    // address and the name at the line's end. "call 401030 <malloc@plt>" counts;
    // "<malloc@plt+0x6>" does not, because ">" must follow the name. The name is escaped since it
    // may hold characters special to a pattern.
    const QRegularExpression branch(QStringLiteral("\\t(bnd )?(notrack )?(call|j[a-z]+)\\s+[0-9a-f]+ <")
                                    + QRegularExpression::escape(name) + QStringLiteral(">$"));
    int count = 0;
    // Output arrives in pieces that can end in the middle of a line. The part after the last
    // newline waits here until the next piece completes it; matched at once, a branch split over
    // two pieces would be missed.
    QByteArray pending;
    // The second test takes in output that was already buffered when the process ended, for which
    // the wait reports nothing new.
    while (objdump.waitForReadyRead(-1) || objdump.bytesAvailable() > 0) {
        pending += objdump.readAll();
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        for (const QByteArray& line : pending.left(end).split('\n'))
            count += branch.match(QString::fromLatin1(line)).hasMatch();
        pending.remove(0, end + 1);
        if (objdump.state() == QProcess::NotRunning && objdump.bytesAvailable() == 0)
            break;
    }
    objdump.waitForFinished(-1);
    // -1 keeps a failed objdump apart from an entry that has no branches to it, which gives 0.
    return objdump.exitCode() == 0 ? count : -1;
}

int runReferences(const Options& options)
{
    // Narrowed once, with nothing to put it back, so the whole run stays on one CPU, and so do the
    // objdump processes it starts. The row below can therefore print a fixed 1 in the cpus column.
    if (options.files.isEmpty() || !restrictToCpus(1)) {
        usage();
        return 1;
    }
    out() << "\nReference index of all code, built on 1 CPU (ms), and the references of one PLT entry\n";
    out() << nameCell(QStringLiteral("file")) << "cpus  instructions  references  B/ref   decode  collect    merge"
             "  entry              refs  objdump  query\n";
    for (const QString& path : options.files) {
        err() << QFileInfo(path).fileName() << ": indexing references\n";
        err().flush();
        ReferenceMeasure m;
        QString error;
        if (!measureReferences(path, QStringLiteral("malloc@plt"), &m, &error)) {
            err() << path << ": " << error << "\n";
            return 1;
        }
        // objdump serves as a cross-check of the number of references found by the index. When no
        // target was found there is nothing to look for, and the column shows -1.
        const int objdumpRefs = m.target.isEmpty() ? -1 : objdumpBranchesTo(path, m.target);
        out() << nameCell(path) << cell(1, 4) << cell(m.instructions, 14) << cell(m.references, 12)
              << cell(m.bytesPerReference, 7, 1) << cell(m.decodeMs, 9) << cell(m.collectMs, 9, 1)
              << cell(m.mergeMs, 9, 1) << "  " << m.target.leftJustified(16) << cell(m.targetReferences, 6)
              << cell(objdumpRefs, 9) << cell(m.queryMs, 7, 3) << "\n";
        out().flush();
    }
    return 0;
}

// The targets: with references at most 5% slower at all CPUs, 10% at one.
const double maxReferencesCost = 0.05;
const double maxReferencesCostOnOneCpu = 0.10;
// Applies to listMs. The first listing is timed and printed in a column of its own but has no
// target.
const double maxListingMs = 100;
// A reference's record is 16 bytes; the origins its parts share add a few
// hundredths.
const double maxBytesPerReference = 16.1;

int runReferencesInOpen(const Options& options)
{
    if (options.files.isEmpty()) {
        usage();
        return 1;
    }
    const QList<int> cpuCounts =
        options.cpus > 0 ? QList<int>{options.cpus} : QList<int>{1, WorkerBudget::usableCpus()};
    out() << "\nParse with and without references, alternating (median of " << options.reps
          << " each, ms), and the listing of one entry's references\n";
    out() << nameCell(QStringLiteral("file")) << "cpus  instructions  references  B/ref  B/instr   without      with"
             "   cost  entry              refs  first   list\n";
    bool met = true;
    for (const QString& path : options.files) {
        err() << QFileInfo(path).fileName() << ": opening with and without references\n";
        err().flush();
        QList<ReferencesOpenMeasure> measures;
        QString error;
        if (!measureReferencesInOpen(path, cpuCounts, options.reps, QStringLiteral("malloc@plt"), &measures, &error)) {
            err() << path << ": " << error << "\n";
            return 1;
        }
        for (const ReferencesOpenMeasure& m : measures) {
            const double cost = m.withoutMs > 0 ? m.withMs / m.withoutMs - 1 : 0;
            met = met && cost <= (m.cpus == 1 ? maxReferencesCostOnOneCpu : maxReferencesCost)
                  && m.listMs <= maxListingMs && m.bytesPerReference <= maxBytesPerReference;
            out() << nameCell(path) << cell(m.cpus, 4) << cell(m.instructions, 14) << cell(m.references, 12)
                  << cell(m.bytesPerReference, 7, 2)
                  << cell(m.instructions > 0 ? m.references * m.bytesPerReference / m.instructions : 0, 9, 1)
                  << cell(m.withoutMs, 10, 1) << cell(m.withMs, 10, 1) << cell(100 * cost, 6, 1) << "%  "
                  << m.target.leftJustified(16) << cell(m.targetReferences, 6) << cell(m.firstListMs, 7, 1)
                  << cell(m.listMs, 7, 2) << "\n";
            out().flush();
        }
    }
    out() << (met ? "references: targets met\n" : "references: a target missed\n");
    return met ? 0 : 2;
}

// The target: finding the strings at most 5% slower at all CPUs.
const double maxStringsCost = 0.05;

int runStringsInOpen(const Options& options)
{
    if (options.files.isEmpty()) {
        usage();
        return 1;
    }
    const QList<int> cpuCounts =
        options.cpus > 0 ? QList<int>{options.cpus} : QList<int>{1, WorkerBudget::usableCpus()};
    out() << "\nParse with and without finding the strings, alternating (median of " << options.reps
          << " each, ms), and every targeted instruction's annotation made once\n";
    out() << nameCell(QStringLiteral("file"))
          << "cpus     strings   without      with   cost  find 1 cpu  find  annotate  with a string\n";
    bool met = true;
    for (const QString& path : options.files) {
        err() << QFileInfo(path).fileName() << ": opening with and without strings\n";
        err().flush();
        QList<StringsOpenMeasure> measures;
        QString error;
        if (!measureStringsInOpen(path, cpuCounts, options.reps, &measures, &error)) {
            err() << path << ": " << error << "\n";
            return 1;
        }
        for (const StringsOpenMeasure& m : measures) {
            const double cost = m.withoutMs > 0 ? m.withMs / m.withoutMs - 1 : 0;
            met = met && (m.cpus != cpuCounts.last() || cost <= maxStringsCost);
            out() << nameCell(path) << cell(m.cpus, 4) << cell(m.strings, 12) << cell(m.withoutMs, 10, 1)
                  << cell(m.withMs, 10, 1) << cell(100 * cost, 6, 1) << "%" << cell(m.findOneCpuMs, 12, 1)
                  << cell(m.findMs, 6, 1) << cell(m.annotateMs, 10, 1)
                  << cell(m.annotated, 15) << "\n";
            out().flush();
        }
    }
    out() << (met ? "strings: targets met\n" : "strings: a target missed\n");
    return met ? 0 : 2;
}

// A cancel is answered within this: the progress dialog goes at once, and the
// open must be over soon after.
const double maxStopMs = 100;

int runCancel(const Options& options)
{
    if (options.files.isEmpty()) {
        usage();
        return 1;
    }
    const QList<int> cpuCounts =
        options.cpus > 0 ? QList<int>{options.cpus} : QList<int>{2, WorkerBudget::usableCpus()};
    out() << "\nCancelled opens (median of " << options.reps << ", ms): from the refusal of the progress "
             "callback to the return, in the read (at its first piece) and halfway through the parse; target "
          << maxStopMs << "\n";
    out() << nameCell(QStringLiteral("file")) << "cpus     parse  read stop  parse stop  worst  targets\n";
    bool met = true;
    for (const QString& path : options.files) {
        err() << QFileInfo(path).fileName() << ": cancelling opens\n";
        err().flush();
        QList<CancelMeasure> measures;
        QString error;
        if (!measureCancel(path, cpuCounts, options.reps, &measures, &error)) {
            err() << path << ": " << error << "\n";
            return 1;
        }
        for (const CancelMeasure& m : measures) {
            const bool fileMet = m.readStopMs <= maxStopMs && m.parseStopMs <= maxStopMs;
            met = met && fileMet;
            out() << nameCell(path) << cell(m.cpus, 4) << cell(m.parseMs, 10) << cell(m.readStopMs, 11, 1)
                  << cell(m.parseStopMs, 12, 1) << cell(m.parseStopMaxMs, 7, 1) << "  "
                  << (fileMet ? "met" : "MISSED") << "\n";
            out().flush();
        }
    }
    out() << (met ? "cancel: targets met\n" : "cancel: a target missed\n");
    return met ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.value(1) == QLatin1String("--startup-once"))
        return runStartupOnce(argc, argv);
    Options options;
    if (!parseOptions(args, &options)) {
        usage();
        return 1;
    }
    // An open's child narrows its affinity before any thread starts, so that every
    // thread of the process inherits it.
    if (options.cpus > 0 && !options.one.isEmpty() && !restrictToCpus(options.cpus)) {
        err() << "cannot run on " << options.cpus << " CPUs\n";
        return 1;
    }
    if (!options.one.isEmpty()) {
        // The windows are built and painted without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runOne(options.one);
    }
    if (options.bytes) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runByteView(options.files, options.reps);
    }
    QCoreApplication app(argc, argv);
    if (options.references)
        return runReferences(options);
    if (options.stringsInOpen)
        return runStringsInOpen(options);
    if (options.referencesInOpen)
        return runReferencesInOpen(options);
    if (options.cancel)
        return runCancel(options);
    if (options.inspect)
        return runInspectBench(QStringLiteral(QUARNEL_INSPECT_TOOL), options.reps, options.files);
    if (options.startup)
        return runStartup(QCoreApplication::applicationFilePath(), options.reps);
    return options.decode ? runDecode(options) : runAll(options);
}
