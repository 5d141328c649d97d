#include "startup.h"

#include "mainwindow.h"
#include "median.h"
#include "sessionsettings.h"
#include "workerbudget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

const char* const paintedTag = "painted ";

// Ends the event loop once the window's first paint has been handled.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const QElapsedTimer& sinceStart) : clock(sinceStart) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("%s%.3f\n", paintedTag, double(clock.nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock;
    bool seen = false;
};

} // namespace

int runStartupOnce(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    SessionSettings::startSession();
    MainWindow window;
    FirstPaint firstPaint(clock);
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}

// The whole start, from the process's creation to the paint, as the parent
// sees it; and the part inside the process, from the application's creation.
int runStartup(const QString& program, int reps)
{
    QTextStream out(stdout);
    QTemporaryDir settings;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    QList<double> wholeMs;
    QList<double> insideMs;
    for (int rep = 0; rep < reps; ++rep) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        child.start(program, {QStringLiteral("--startup-once")});
        QByteArray line;
        while (!line.contains('\n') && child.waitForReadyRead(30000))
            line += child.readAllStandardOutput();
        const double whole = double(clock.nsecsElapsed()) / 1e6;
        child.waitForFinished(30000);
        if (!line.startsWith(paintedTag)) {
            out << "startup: the window did not paint\n";
            return 1;
        }
        wholeMs << whole;
        insideMs << line.mid(int(qstrlen(paintedTag))).trimmed().toDouble();
    }
    out << "startup to a painted empty window, median of " << reps << " on "
        << WorkerBudget::usableCpus() << " CPUs, platform "
        << (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? QStringLiteral("offscreen")
                                                           : qEnvironmentVariable("QT_QPA_PLATFORM"))
        << ": " << QString::number(median(wholeMs), 'f', 1) << " ms from the process's start, "
        << QString::number(median(insideMs), 'f', 1) << " ms from the application's creation\n";
    return 0;
}
