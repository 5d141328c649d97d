#ifndef FILEDROP_H
#define FILEDROP_H

#include <QString>

class QMimeData;

// What a drop onto the main window asks for: one local file to open, or a
// refusal to tell the user.
struct FileDrop
{
    QString path;
    QString refusal;
};

FileDrop fileOfDrop(const QMimeData* data);

#endif // FILEDROP_H
