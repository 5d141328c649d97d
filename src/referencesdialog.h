#ifndef REFERENCESDIALOG_H
#define REFERENCESDIALOG_H

#include "referencelookup.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// "References to…": the references to one place, each with its address, the
// entry that holds it, its instruction's text and its kind. Enter or a
// double-click on one asks for its place; the window that shows the code
// goes there, as a visit of its history. Not modal: it stays open beside
// the code while one follows references one after another.
// The name an annotation gives its place, between its brackets ("printf@plt"
// for "<printf@plt>", "printf" for "<printf>  R_X86_64_PLT32 printf-0x4");
// empty for none.
QString annotatedPlace(const QString& annotation);

class ReferencesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReferencesDialog(QWidget* parent = nullptr);

    // Replaces what the dialog lists: the references in address order, titled
    // by the target's name, those that inside says come from the target's own
    // code (a function's jumps within itself) counted apart.
    void setReferences(const ReferenceTarget& target, const std::vector<ReferenceRow>& rows,
                       const std::function<bool(const ReferenceRow&)>& inside = {});
    int referenceCount() const;
    // Follows the reference at index, as Enter on it does.
    void followReference(int index);

signals:
    // A reference followed: its source's row in the list (-1 when no decoded
    // instruction holds it), and its place.
    void followRequested(int row, quint32 section, quint64 address);

private slots:
    void _itemActivated(QTreeWidgetItem* item, int column);

private:
    QLabel* summary;
    QTreeWidget* list;
    std::vector<ReferenceRow> shown;
};

#endif // REFERENCESDIALOG_H
