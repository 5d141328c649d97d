// sweep: opens every ELF file under the given directories (default /usr/bin and
// /usr/lib) the way the file intake does, builds the three windows offscreen and
// closes the file again, each file in a child process of its own so that a crash
// or a sanitizer report is counted instead of ending the sweep.
//
//   sweep [-j N] [--timeout SECONDS] [--big MIB] [--top K] [DIRECTORY...]
//   sweep --one FILE        (the child: one file, one result line)
//
// Per file it prints the result, the time, and the peak memory the file added while
// it was read and once its windows were built, each with its ratio to the file's
// size; at the end the counts and the slowest and hungriest files. Exits non-zero
// when a child crashed, hung or had a sanitizer report.

#include "centralwidget.h"
#include "mdielfhandler.h"
#include "openedelf.h"
#include "parsingelf.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The line a child prints when it has closed its file.
const char resultTag[] = "sweep-result:";

// Results besides elfFile's codes 0, 1 and 2.
constexpr int notRecognized = -1;

// ---------------------------------------------------------------------------
// The child.

long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Starts a new peak: the kernel sets the high-water mark back to the current size.
void resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// Memory the process gained since the last resetPeakMemory(), at its peak.
long peakSince(long startKiB)
{
    return std::max(0L, statusKiB("VmHWM") - startKiB);
}

// Opens the file as the intake does (its peak memory, the file record and the
// model, goes to *readPeakKiB), builds, shows and renders the three windows, then
// closes it as the close command does.
int openAndClose(const QString& path, long startKiB, long* readPeakKiB)
{
    QFile file(path);
    OpenedElf opened;
    const OpenedElf::Result result = opened.open(file);
    *readPeakKiB = peakSince(startKiB);
    if (result != OpenedElf::Opened)
        return result == OpenedElf::NotRecognized ? notRecognized : result == OpenedElf::Elf32 ? elfClass32 : elfReadFailed;
    CentralWidget area(nullptr);
    area.resize(1280, 900);
    area.show();
    auto* handler = new MdiElfHandler(&area, opened.getProjectElf());
    handler->showMdiSubWindow();
    for (QMdiSubWindow* window : area.subWindowList()) {
        area.setActiveSubWindow(window);
        window->grab();
    }
    QCoreApplication::processEvents();
    opened.close([handler] { delete handler; });
    return elfRead;
}

int runOne(int argc, char** argv, const char* path)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The reader's diagnostics are not results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    resetPeakMemory();
    const long startKiB = statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    long readPeakKiB = 0;
    const int code = openAndClose(QString::fromLocal8Bit(path), startKiB, &readPeakKiB);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%s %d %.3f %ld %ld\n", resultTag, code, ms, readPeakKiB, peakSince(startKiB));
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------------------
// The parent.

struct Options
{
    int jobs = 4;
    int timeoutSeconds = 600;
    qint64 bigBytes = 32LL << 20;
    int top = 10;
    QStringList directories;
};

enum class Verdict { Opened, Failed, Class32, NotRecognized, Crashed, Sanitizer, Hung };

struct Result
{
    QString path;
    qint64 size = 0;
    Verdict verdict = Verdict::Crashed;
    double ms = 0;
    long readPeakKiB = 0;
    long peakKiB = 0;
    QString detail;
};

struct Child
{
    pid_t pid = 0;
    size_t file = 0;
    bool big = false;
    QString outputPath;
    QElapsedTimer started;
    bool killed = false;
};

bool hasElfSignature(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f" "ELF", 4);
}

// Regular files only, each once: symbolic links are skipped.
std::vector<Result> elfFilesUnder(const QStringList& directories)
{
    std::vector<Result> files;
    for (const QString& directory : directories) {
        QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            if (info.isSymLink() || !info.isFile() || !hasElfSignature(path))
                continue;
            Result file;
            file.path = path;
            file.size = info.size();
            files.push_back(file);
        }
    }
    std::sort(files.begin(), files.end(), [](const Result& a, const Result& b) { return a.path < b.path; });
    return files;
}

pid_t spawnChild(const char* self, const QString& file, const QString& outputPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = QFile::encodeName(outputPath);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const QByteArray path = QFile::encodeName(file);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--one"), const_cast<char*>(path.constData()),
                    nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : pid;
}

// The first line of a sanitizer report in the child's output, or an empty string.
QString sanitizerReport(const QByteArray& output)
{
    for (const QByteArray& line : output.split('\n')) {
        if (line.contains("ERROR: AddressSanitizer") || line.contains("ERROR: LeakSanitizer")
            || line.contains("runtime error:") || line.contains("ERROR: UndefinedBehaviorSanitizer"))
            return QString::fromLocal8Bit(line.trimmed());
    }
    return QString();
}

Verdict verdictOfCode(int code)
{
    switch (code) {
    case 0:
        return Verdict::Opened;
    case 1:
        return Verdict::Failed;
    case 2:
        return Verdict::Class32;
    default:
        return Verdict::NotRecognized;
    }
}

QString signalText(int status)
{
    if (!WIFSIGNALED(status))
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    return QStringLiteral("signal %1 (%2)").arg(WTERMSIG(status)).arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
}

// A sanitizer report counts even when the child got as far as its result line
// (a leak is reported at exit, after it).
void judge(Result* result, const Child& child, int status, const rusage& usage)
{
    QFile outputFile(child.outputPath);
    const QByteArray output = outputFile.open(QIODevice::ReadOnly) ? outputFile.readAll() : QByteArray();
    outputFile.remove();
    result->ms = double(child.started.nsecsElapsed()) / 1e6;
    result->peakKiB = usage.ru_maxrss;
    const int tagAt = int(output.indexOf(resultTag));
    const QList<QByteArray> fields = tagAt < 0 ? QList<QByteArray>() : output.mid(tagAt).split('\n').value(0).split(' ');
    const bool complete = fields.size() == 5;
    if (complete) {
        result->ms = fields[2].toDouble();
        result->readPeakKiB = fields[3].toLong();
        result->peakKiB = fields[4].toLong();
    }
    const QString report = sanitizerReport(output);
    if (child.killed) {
        result->verdict = Verdict::Hung;
        result->detail = QStringLiteral("killed after the time limit");
    } else if (!report.isEmpty()) {
        result->verdict = Verdict::Sanitizer;
        result->detail = report;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !complete) {
        result->verdict = Verdict::Crashed;
        result->detail = signalText(status);
    } else {
        result->verdict = verdictOfCode(fields[1].toInt());
    }
}

const char* verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Opened:
        return "0";
    case Verdict::Failed:
        return "1";
    case Verdict::Class32:
        return "2";
    case Verdict::NotRecognized:
        return "not-elf";
    case Verdict::Crashed:
        return "CRASH";
    case Verdict::Sanitizer:
        return "SANITIZER";
    case Verdict::Hung:
        return "HANG";
    }
    return "?";
}

double ratioOf(long kiB, qint64 size)
{
    return size > 0 ? double(kiB) * 1024.0 / double(size) : 0.0;
}

double readRatioOf(const Result& result)
{
    return ratioOf(result.readPeakKiB, result.size);
}

// Columns: result, time, file size, peak memory of reading and its ratio to the
// file size, peak memory with the windows and its ratio, path.
void printResult(const Result& result)
{
    std::printf("%-9s %10.1f ms %11lld B  read %8ld KiB %7.2fx  windows %8ld KiB %8.2fx  %s%s%s\n",
                verdictText(result.verdict), result.ms, static_cast<long long>(result.size), result.readPeakKiB,
                readRatioOf(result), result.peakKiB, ratioOf(result.peakKiB, result.size), qPrintable(result.path),
                result.detail.isEmpty() ? "" : "  -- ", qPrintable(result.detail));
    std::fflush(stdout);
}

// Runs the children, at most jobs at a time and at most one on a big file, so
// that a few very large files do not exhaust the machine's memory together.
void runAll(const char* self, const Options& options, std::vector<Result>* files)
{
    QTemporaryDir outputs;
    std::map<pid_t, Child> running;
    size_t next = 0;
    bool bigRunning = false;
    std::vector<size_t> waitingBig;
    auto launch = [&](size_t index) {
        Child child;
        child.file = index;
        child.big = (*files)[index].size >= options.bigBytes;
        child.outputPath = outputs.filePath(QString::number(index));
        child.started.start();
        child.pid = spawnChild(self, (*files)[index].path, child.outputPath);
        if (child.pid == 0) {
            (*files)[index].detail = QStringLiteral("could not start the child");
            printResult((*files)[index]);
            return;
        }
        bigRunning = bigRunning || child.big;
        running[child.pid] = child;
    };
    while (next < files->size() || !running.empty() || !waitingBig.empty()) {
        while (int(running.size()) < options.jobs) {
            if (!bigRunning && !waitingBig.empty()) {
                launch(waitingBig.front());
                waitingBig.erase(waitingBig.begin());
            } else if (next < files->size()) {
                const size_t index = next++;
                if ((*files)[index].size >= options.bigBytes && bigRunning)
                    waitingBig.push_back(index);
                else
                    launch(index);
            } else {
                break;
            }
        }
        int status = 0;
        rusage usage {};
        const pid_t pid = wait4(-1, &status, WNOHANG, &usage);
        if (pid > 0 && running.count(pid)) {
            const Child child = running[pid];
            running.erase(pid);
            if (child.big)
                bigRunning = false;
            judge(&(*files)[child.file], child, status, usage);
            printResult((*files)[child.file]);
            continue;
        }
        for (auto& [childPid, child] : running) {
            if (!child.killed && child.started.elapsed() > qint64(options.timeoutSeconds) * 1000) {
                kill(childPid, SIGKILL);
                child.killed = true;
            }
        }
        usleep(5000);
    }
}

void printTop(const char* title, std::vector<const Result*> results, int top,
              bool (*before)(const Result*, const Result*))
{
    std::sort(results.begin(), results.end(), before);
    std::printf("\n%s:\n", title);
    for (int i = 0; i < top && i < int(results.size()); ++i)
        printResult(*results[size_t(i)]);
}

int summarize(const std::vector<Result>& files, int top)
{
    std::map<Verdict, int> counts;
    for (const Result& result : files)
        ++counts[result.verdict];
    std::printf("\nfiles %zu, opened %d, refused %d (\"Failed to read the file\" %d, \"Cannot read ELF 32 bits\" %d, "
                "not recognized %d), crashed %d, sanitizer reports %d, hung %d\n",
                files.size(), counts[Verdict::Opened],
                counts[Verdict::Failed] + counts[Verdict::Class32] + counts[Verdict::NotRecognized],
                counts[Verdict::Failed], counts[Verdict::Class32], counts[Verdict::NotRecognized],
                counts[Verdict::Crashed], counts[Verdict::Sanitizer], counts[Verdict::Hung]);

    // Below a mebibyte the ratio mostly measures the page size.
    const qint64 ratioFloor = 1 << 20;
    std::vector<const Result*> all;
    std::vector<const Result*> opened;
    for (const Result& result : files) {
        all.push_back(&result);
        if (result.verdict == Verdict::Opened && result.size >= ratioFloor)
            opened.push_back(&result);
    }
    printTop("slowest files", all, top, [](const Result* a, const Result* b) { return a->ms > b->ms; });
    printTop("largest peak memory", all, top,
             [](const Result* a, const Result* b) { return a->peakKiB > b->peakKiB; });
    printTop("largest ratio of reading's peak memory to file size, files of 1 MiB or more", opened, top,
             [](const Result* a, const Result* b) { return readRatioOf(*a) > readRatioOf(*b); });
    std::printf("\nnot opened:\n");
    for (const Result& result : files)
        if (result.verdict != Verdict::Opened)
            printResult(result);
    const bool faulty = counts[Verdict::Crashed] + counts[Verdict::Sanitizer] + counts[Verdict::Hung] > 0;
    return faulty ? 1 : 0;
}

bool parseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (argument == QLatin1String("-j") && hasValue)
            options->jobs = std::max(1, atoi(argv[++i]));
        else if (argument == QLatin1String("--timeout") && hasValue)
            options->timeoutSeconds = std::max(1, atoi(argv[++i]));
        else if (argument == QLatin1String("--big") && hasValue)
            options->bigBytes = qint64(std::max(1, atoi(argv[++i]))) << 20;
        else if (argument == QLatin1String("--top") && hasValue)
            options->top = std::max(0, atoi(argv[++i]));
        else if (argument.startsWith(QLatin1Char('-')))
            return false;
        else
            options->directories.append(argument);
    }
    if (options->directories.isEmpty())
        options->directories = {QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib")};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0)
        return runOne(argc, argv, argv[2]);
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: sweep [-j N] [--timeout SECONDS] [--big MIB] [--top K] [DIRECTORY...]\n"
                             "       sweep --one FILE\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    std::vector<Result> files = elfFilesUnder(options.directories);
    std::printf("%zu ELF files under %s\n", files.size(), qPrintable(options.directories.join(QLatin1Char(' '))));
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    runAll(self.constData(), options, &files);
    return summarize(files, options.top);
}
