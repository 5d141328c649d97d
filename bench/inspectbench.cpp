#include "inspectbench.h"

#include "decodepool.h"
#include "machinefiles.h"
#include "median.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace {

const double maxHardeningSeconds = 0.5;
const double maxHardeningMiB = 200;
const double maxRowsRatio = 0.5;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct ChildRun
{
    bool ran = false;
    int exitCode = -1;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the program with its output and errors to /dev/null; its own peak
// resident memory from wait4.
ChildRun runChild(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& text : storage)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return run;
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.ran = WIFEXITED(status);
    run.exitCode = run.ran ? WEXITSTATUS(status) : -1;
    run.peakMiB = double(usage.ru_maxrss) / 1024;
    return run;
}

// The medians of reps runs; not ran when any run failed to start or, with
// checked, ended in failure (quarnel-inspect's 3, a file read in part, counts
// as done).
ChildRun medianRun(const QString& program, const QStringList& arguments, int reps, bool checked = true)
{
    QList<double> seconds;
    QList<double> peaks;
    ChildRun last;
    for (int i = 0; i < reps; ++i) {
        last = runChild(program, arguments);
        if (checked && last.ran && last.exitCode != 0 && last.exitCode != 3) {
            out() << program << " " << arguments.join(QLatin1Char(' ')) << ": exit " << last.exitCode << "\n";
            last.ran = false;
        }
        if (!last.ran)
            return last;
        seconds.append(last.seconds);
        peaks.append(last.peakMiB);
    }
    last.seconds = median(seconds);
    last.peakMiB = median(peaks);
    return last;
}

// The directories of PATH that exist, each once.
QStringList programDirectories()
{
    QStringList directories;
    for (const QString& entry : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString canonical = QFileInfo(entry).canonicalFilePath();
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir() && !directories.contains(canonical))
            directories.append(canonical);
    }
    return directories;
}

int addLibraryDirectory(struct dl_phdr_info* info, size_t, void* data)
{
    auto* directories = static_cast<QStringList*>(data);
    const QString name = QFile::decodeName(info->dlpi_name);
    if (name.contains(QLatin1String("libc.so"))) {
        const QString directory = QFileInfo(name).canonicalPath();
        if (!directory.isEmpty() && !directories->contains(directory))
            directories->append(directory);
    }
    return 0;
}

// Where the C library this program runs with lies: the machine's library
// directory.
QStringList libraryDirectories()
{
    QStringList directories;
    dl_iterate_phdr(addLibraryDirectory, &directories);
    return directories;
}

// The first regular file of each name under the roots, by name.
QHash<QString, QString> filesNamed(const QStringList& names, const QStringList& roots)
{
    QHash<QString, QString> found;
    const QSet<QString> wanted(names.begin(), names.end());
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && found.size() < wanted.size()) {
            it.next();
            const QString name = it.fileName();
            if (wanted.contains(name) && !found.contains(name))
                found.insert(name, it.fileInfo().canonicalFilePath());
        }
    }
    return found;
}

QString figure(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals);
}

bool judge(bool met, const QString& what)
{
    out() << "  " << what << (met ? ": met\n" : ": MISSED\n");
    return met;
}

} // namespace

int runInspectBench(const QString& inspectTool, int reps, const QStringList& rowsFiles)
{
    const int cpus = WorkerBudget::usableCpus();
    bool met = true;
    out() << "quarnel-inspect, " << cpus << " CPUs, medians of " << reps << " runs\n";
    out().flush();

    const MachineFiles machine = findMachineFiles();
    if (!machine.biggestElf.isEmpty()) {
        const ChildRun run = medianRun(inspectTool, {QStringLiteral("hardening"), machine.biggestElf}, reps);
        if (!run.ran)
            return 1;
        out() << "hardening " << machine.biggestElf << " (" << figure(double(QFileInfo(machine.biggestElf).size()) / 1e6, 0)
              << " MB): " << figure(run.seconds, 3) << " s, peak " << figure(run.peakMiB, 1) << " MiB, " << cpus
              << " CPUs\n";
        met &= judge(run.seconds <= maxHardeningSeconds, QStringLiteral("at most %1 s").arg(maxHardeningSeconds));
        met &= judge(run.peakMiB <= maxHardeningMiB, QStringLiteral("at most %1 MiB").arg(maxHardeningMiB));
    }

    const QString checksec = QStandardPaths::findExecutable(QStringLiteral("checksec"));
    const QStringList directories = programDirectories() + libraryDirectories();
    double ours = 0;
    double theirs = 0;
    for (const QString& directory : directories) {
        const ChildRun run = medianRun(inspectTool, {QStringLiteral("hardening"), QStringLiteral("--dir"), directory}, reps);
        if (!run.ran)
            return 1;
        ours += run.seconds;
        out() << "hardening --dir " << directory << ": " << figure(run.seconds, 3) << " s, peak "
              << figure(run.peakMiB, 1) << " MiB";
        if (!checksec.isEmpty()) {
            // One run: checksec takes minutes over a library directory.
            const ChildRun their = runChild(checksec, {QStringLiteral("--dir=") + directory});
            theirs += their.seconds;
            out() << "; checksec --dir " << figure(their.seconds, 2) << " s";
        }
        out() << ", " << cpus << " CPUs\n";
        out().flush();
    }
    if (checksec.isEmpty())
        out() << "  no checksec on this machine (scripts/setup.sh installs it): not compared\n";
    else
        met &= judge(ours <= theirs, QStringLiteral("--dir at most checksec's time (%1 s against %2 s)")
                                         .arg(figure(ours, 2), figure(theirs, 2)));

    QStringList files = rowsFiles;
    if (files.isEmpty()) {
        const QStringList names{QStringLiteral("node"), QStringLiteral("libjvm.so"), QStringLiteral("libLLVM-15.so.1"),
                                QStringLiteral("kubectl")};
        const QHash<QString, QString> found = filesNamed(names, {QStringLiteral("/usr"), QStringLiteral("/opt")});
        for (const QString& name : names)
            if (found.contains(name))
                files.append(found.value(name));
    }
    const QString objdump = QStandardPaths::findExecutable(QStringLiteral("objdump"));
    for (const QString& file : files) {
        const ChildRun rows = medianRun(inspectTool, {QStringLiteral("rows"), file}, reps);
        const ChildRun reference = medianRun(objdump, {QStringLiteral("-d"), QStringLiteral("-w"), file}, reps, false);
        if (!rows.ran || !reference.ran)
            return 1;
        const double ratio = rows.seconds / reference.seconds;
        out() << "rows " << file << ": " << figure(rows.seconds) << " s, peak " << figure(rows.peakMiB, 0)
              << " MiB; objdump -d -w " << figure(reference.seconds) << " s; " << figure(ratio) << "x, " << cpus
              << " CPUs\n";
        met &= judge(ratio <= maxRowsRatio, QStringLiteral("at most %1x objdump's time").arg(maxRowsRatio));
        out().flush();
    }
    out() << (met ? "inspect: targets met\n" : "inspect: a target missed\n");
    return met ? 0 : 2;
}
