#ifndef STRINGLISTMODEL_H
#define STRINGLISTMODEL_H

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <vector>

class FileStrings;

// The "Strings" list of the Hex dump tab: offset, section and escaped text of
// each string of the file, narrowed by a filter on the text, one line a row
// in one column (for a view that keeps nothing per row), the parts also in
// roles of their own. Rows are made when shown, from the strings, which must
// outlive the model; a filter costs 4 bytes a row it keeps, the whole list
// nothing.
class StringListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { OffsetRole = Qt::UserRole + 1, SectionRole, TextRole };

    explicit StringListModel(QObject* parent = nullptr);

    // Null: no strings. The filter stays.
    void setStrings(const FileStrings* strings);
    // Keeps the strings whose text contains text, case ignored (ASCII).
    void setFilter(const QString& text);

    // The string of a row, as an index into the strings; -1 for none.
    qint64 stringOfRow(int row) const;
    const FileStrings* strings() const { return all; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void _refill();
    size_t _shownCount() const;

    const FileStrings* all = nullptr;
    QByteArray filter; // lower case
    std::vector<uint32_t> shown; // the strings the filter keeps; none without a filter, which keeps all
};

#endif // STRINGLISTMODEL_H
