#ifndef STRINGSVIEW_H
#define STRINGSVIEW_H

#include "rowview.h"

#include <cstdint>

class FileStrings;
class StringListModel;

// The "Strings" list, on the project's own row view, which keeps nothing per
// row: Enter (or a double-click) asks for the string's bytes,
// X ("References to…", also in the context menu) for the code that refers to
// it, which only a loaded string can have.
class StringsView : public RowView
{
    Q_OBJECT
public:
    explicit StringsView(QWidget* parent = nullptr);

    void setStrings(const FileStrings* strings);
    StringListModel* stringModel() const { return listModel; }

public slots:
    void setFilter(const QString& text);

signals:
    // The current string's bytes, from their file offset.
    void bytesRequested(quint64 offset, quint64 count);
    // The current string's bytes in memory, in the section the references
    // number them in, and its text to name it.
    void referencesRequested(quint64 address, quint64 size, quint32 section, const QString& name);

private slots:
    void _activated(const QModelIndex& index);
    void _referencesOfCurrent();

private:
    StringListModel* listModel;
};

#endif // STRINGSVIEW_H
