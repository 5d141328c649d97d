#ifndef SYMBOLLISTMODEL_H
#define SYMBOLLISTMODEL_H

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class elfSymbol;

// One of the Hex dump's symbol lists: a symbol's name a row, as the file has
// it or demangled while the windows show names so, with its tooltip, and,
// when the list says where its names come from, that source in a second
// column. The entries are plain data (see Entry), which may be made on any
// thread; the model takes them on the thread it lives on. Names are made only
// when the view asks for them, read where their records keep them: the
// records outlive the model. A filter narrows the rows shown, in their order.
class SymbolListModel : public QAbstractTableModel
{
public:
    struct Entry
    {
        elfSymbol* symbol = nullptr;
        // Where the name comes from (".gopclntab", "PLT"); empty in a list
        // without sources.
        QString source;
    };

    explicit SymbolListModel(QObject* parent = nullptr);

    // The list's entries, all shown; withSources adds the sources' column.
    void setEntries(std::vector<Entry> entries, bool withSources);
    // Shows the entries whose names, as shown or as the file has them,
    // contain text, case ignored; all of them for an empty text.
    void setFilter(const QString& text);
    // After the choice of demangled names changed: the filter is applied
    // again to the names now shown, and the views told that every name
    // changed, so that a view that sorts them sorts them again.
    void shownNamesChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The symbol of a row shown; null outside the rows.
    elfSymbol* symbolAt(int row) const;
    // The entries, shown or not.
    int entryCount() const;

private:
    const Entry* _entryAt(int row) const;

    std::vector<Entry> all;
    // The indexes in all of the rows shown, while a filter narrows them.
    std::vector<int> shown;
    QString filter;
    bool filtered = false;
    bool sourced = false;
};

#endif // SYMBOLLISTMODEL_H
