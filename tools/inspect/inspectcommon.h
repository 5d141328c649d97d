#ifndef INSPECTCOMMON_H
#define INSPECTCOMMON_H

#include <QString>
#include <QStringList>

// What every command of quarnel-inspect shares: its exit codes and options,
// and the checks made on a file before it is read.
namespace Inspect {

const int exitSuccess = 0;
const int exitRefused = 1;
const int exitUsage = 2;
// The file was read in part (a table or structure runs past its end): the
// output is given, its gaps said on standard error.
const int exitPartial = 3;

// The worse of two results over several files: a refusal, then a file read
// in part, then success.
int worseExit(int a, int b);

struct Options
{
    bool json = false;
    QString directory;
    QString section;
    QString entry;
    bool repeatEntry = false;
};

// "quarnel-inspect: PATH: REASON" on standard error.
void refuse(const QString& path, const QString& reason);
// Why the file is not read, before any byte of it is, as the line to print
// after "quarnel-inspect: ": it is not a regular file (its kind named), or it
// cannot be opened ("PATH: " and the system's reason); empty when it may be read.
QString intakeRefusal(const QString& path);
// The reader's notices of a file read in part, on standard error; the exit
// code they give.
int reportNotices(const QString& path, const QStringList& notices);

} // namespace Inspect

#endif // INSPECTCOMMON_H
