#ifndef OPENONCE_H
#define OPENONCE_H

#include <QMap>
#include <QString>

// What one open of one file costs, in milliseconds unless the key says otherwise.
// Keys: read, parse, windows, total, instructions, size_bytes, base_kib, peak_kib,
// parsed_kib, opened_kib, scroll_bottom, scroll_top, tab_max, close (peaks in KiB
// after the parse, after the open and at the end); rss_before_kib, rss_closed_kib,
// rss_trimmed_kib (resident KiB before the open, after the close, and after
// glibc has released its free pages); cpus (the CPUs the process may run on) and
// threads (the decoding pool's threads).
using Measures = QMap<QString, double>;

// Opens the file once in this process as the intake does, measures it, then
// scrolls the disassembly list and switches tabs. Needs a QApplication.
// Returns false with a reason in *error when the file is refused.
bool openOnce(const QString& path, Measures* measures, QString* error);

// The one-line form a child process prints and its parent reads back.
QString formatMeasures(const Measures& measures);
Measures parseMeasures(const QString& line);

#endif // OPENONCE_H
