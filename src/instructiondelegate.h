#ifndef INSTRUCTIONDELEGATE_H
#define INSTRUCTIONDELEGATE_H

#include <QFont>
#include <QStyledItemDelegate>

// Paints the rows of the disassembly list from the parts the model hands out
// (its kind, address, bytes, text and annotation roles): an instruction's
// address, bytes, text and annotation each start at the same character column
// on every row (an annotation after a longer text follows it), and a name
// row shows its name in the row's font. The text being found is marked inside
// each row that holds it. The selection of an inactive window is drawn in the
// palette's inactive colours.
class InstructionDelegate : public QStyledItemDelegate
{
public:
    explicit InstructionDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width of the address column, in hexadecimal digits.
    void setAddressDigits(int digits);
    // The width of the bytes column: the bytes of the longest instruction.
    // Where the list is too narrow for the instruction texts to show, the
    // bytes column gives way, its bytes cut short with an ellipsis.
    void setLongestInstruction(int bytes);
    // The text to mark, ASCII case ignored; none when empty.
    void setHighlight(const QString& text);
    QString highlight() const;

private:
    // Where each part starts, in pixels from the text's left edge, and the
    // parts, for a row of that kind.
    struct Part
    {
        int x;
        QString text;
        // Whether the find marks its matches in it: the instruction's text,
        // its annotation or the row's name.
        bool searched = false;
        // The part's width, when it is cut to it; 0 for none.
        int width = 0;
    };
    QList<Part> _parts(const QModelIndex& index, const QFont& font, const QWidget* view) const;
    int _byteCharacters(int character, const QWidget* view) const;
    int _characterWidth(const QFont& font) const;
    void _markMatches(QPainter* painter, const QRect& cell, const QString& text, const QFont& font,
                      const QColor& colour) const;

    int addressDigits = 1;
    int longestBytes = 15;
    QString marked;
    // The metrics of the last font asked about, kept until another font comes.
    mutable QFont measuredFont;
    mutable int measuredWidth = -1;
};

#endif // INSTRUCTIONDELEGATE_H
