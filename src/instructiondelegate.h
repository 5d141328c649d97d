#ifndef INSTRUCTIONDELEGATE_H
#define INSTRUCTIONDELEGATE_H

#include <QStyledItemDelegate>

class DisassemblyListModel;

// Paints instruction rows in columns: the address, the bytes and the
// instruction text each start at the same place on every row. The row text
// is left as it is; its tab-separated parts are drawn at fixed character
// columns of the row's fixed-width font instead of at the font's tab stops.
// Section and symbol rows are painted as by the default delegate.
class InstructionDelegate : public QStyledItemDelegate
{
public:
    InstructionDelegate(const DisassemblyListModel* rows, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where each part of an instruction row starts, in characters from the
    // row's left edge: address, bytes, instruction text.
    static QList<int> columns(int addressDigits);

private:
    const DisassemblyListModel* model;
};

#endif // INSTRUCTIONDELEGATE_H
