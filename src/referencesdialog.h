#ifndef REFERENCESDIALOG_H
#define REFERENCESDIALOG_H

#include "referencelist.h"

#include <QDialog>

#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// "References to…": the references to one place, each with its address, the
// entry that holds it, its instruction's text and its kind. Enter or a
// double-click on one asks for its place; the window that shows the code
// goes there, as a visit of its history. Not modal: it stays open beside
// the code while one follows references one after another.
class ReferencesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReferencesDialog(QWidget* parent = nullptr);

    // Replaces what the dialog lists.
    void setReferences(const ReferenceTarget& target, const std::vector<ReferenceRow>& rows);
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
