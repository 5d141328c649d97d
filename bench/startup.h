#ifndef STARTUP_H
#define STARTUP_H

#include <QString>

// Start-up to a painted empty main window. Each start is a process of its own,
// this program run again with --startup-once, which builds the application as
// main does and says so once the window has painted; the settings the starts
// keep go to a temporary directory, so that every start after the first
// restores what the one before left.
int runStartup(const QString& program, int reps);
int runStartupOnce(int argc, char** argv);

#endif // STARTUP_H
