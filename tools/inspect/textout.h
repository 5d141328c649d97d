#ifndef TEXTOUT_H
#define TEXTOUT_H

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// How quarnel-inspect writes its lines: tab-separated fields with escapes, or
// JSON, through standard output's one buffer.
namespace TextOut {

// A value or an evidence on one line of a tab-separated column: tabs, line
// ends, backslashes and other control bytes are written as escapes.
QByteArray field(const QByteArray& text);
// The same, appended to *out.
void appendField(QByteArray* out, QByteArrayView text);
// The text as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD.
QByteArray jsonString(const QByteArray& text);
// {"key":"value",...} from pairs of keys and values, on one line.
QByteArray jsonObject(const QList<QPair<const char*, QByteArray>>& members);
// Writes the bytes to standard output.
void write(const QByteArray& bytes);

} // namespace TextOut

#endif // TEXTOUT_H
