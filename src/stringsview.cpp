#include "stringsview.h"

#include "stringfinder.h"
#include "stringlistmodel.h"

#include <QAction>
#include <QFontDatabase>

StringsView::StringsView(QWidget* parent) : RowView(parent), listModel(new StringListModel(this))
{
    setModel(listModel);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(this, &QAbstractItemView::activated, this, &StringsView::_activated);

    auto* references = new QAction(QStringLiteral("References to…"), this);
    references->setShortcut(QKeySequence(Qt::Key_X));
    references->setShortcutContext(Qt::WidgetShortcut);
    references->setShortcutVisibleInContextMenu(true);
    connect(references, &QAction::triggered, this, &StringsView::_referencesOfCurrent);
    addAction(references);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void StringsView::setStrings(const FileStrings* strings)
{
    listModel->setStrings(strings);
}

void StringsView::setFilter(const QString& text)
{
    listModel->setFilter(text);
}

void StringsView::_activated(const QModelIndex& index)
{
    const qint64 string = listModel->stringOfRow(index.row());
    if (string >= 0) {
        const FileString at = listModel->strings()->at(size_t(string));
        emit bytesRequested(at.offset, at.length);
    }
}

void StringsView::_referencesOfCurrent()
{
    const qint64 string = listModel->stringOfRow(currentIndex().row());
    if (string < 0)
        return;
    const FileStrings* strings = listModel->strings();
    const size_t i = size_t(string);
    const uint64_t address = strings->address(i);
    if (address == 0)
        return;
    emit referencesRequested(address, strings->at(i).length, strings->referenceSection(i),
                             QLatin1Char('"') + QString::fromUtf8(escapedString(strings->text(i), 40)) + QLatin1Char('"'));
}
