#ifndef WINDOWS_SUPPORT_H
#define WINDOWS_SUPPORT_H

// What the window tests share: a fixture opened the way the project handler
// opens it, the detail dialogs a double-click opens, and readelf's view of the
// same file. The header tables straight from the file's bytes come from
// ElfImage.

#include "elfbuilder.h"
#include "elfdata.h"
#include "gui_support.h"
#include "openedelf.h"
#include "projectelf.h"
#include "testsupport.h"

#include <QFile>
#include <QGridLayout>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

// A compiled fixture opened as the intake opens it.
class OpenedFixture
{
public:
    explicit OpenedFixture(const QString& name)
    {
        QFile file(fixturePath(name));
        result = opened.open(file);
        project = opened.getProjectElf();
        elfData = opened.getElfData();
    }

    OpenedElf opened;
    OpenedElf::Result result;
    ProjectElf* project;
    ElfData* elfData;
};

// A paint engine that keeps each text drawn and where it starts, for a
// PaintRecording.
class TextRecorder : public QPaintEngine
{
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& position, const QTextItem& item) override
    {
        texts.append({position.x(), item.text()});
    }
    Type type() const override { return QPaintEngine::User; }
    QList<QPair<qreal, QString>> texts;
};

// A paint device of deviceWidth x deviceHeight that hands every drawing to its Engine, for
// the tests that check what a window paints.
template <typename Engine, int deviceWidth, int deviceHeight>
class PaintRecording : public QPaintDevice
{
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable Engine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return deviceWidth;
        case PdmHeight:
            return deviceHeight;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

// The title, then one "caption|value" line per row of a detail dialog's grid.
inline QStringList dialogRows(QWidget* dialog)
{
    QStringList rows{dialog->windowTitle()};
    QLayout* outer = dialog->layout();
    auto* grid = outer ? qobject_cast<QGridLayout*>(outer->itemAt(0)->layout()) : nullptr;
    for (int row = 0; grid && row < grid->rowCount(); ++row) {
        auto* caption = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        auto* value = qobject_cast<QLabel*>(grid->itemAtPosition(row, 1)->widget());
        rows.append(caption->text() + QLatin1Char('|') + value->text());
    }
    return rows;
}

// Double-clicks an item through the tree's own signal and returns the rows of
// every modal dialog that opened, closing each through its "Close" button.
inline QList<QStringList> answeredDialogs(const std::function<void()>& action)
{
    QList<QStringList> opened;
    ModalScript answers([&opened](QWidget* dialog) {
        opened.append(dialogRows(dialog));
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Close"))
                button->click();
        }
    });
    action();
    return opened;
}

inline QList<QStringList> doubleClick(QTreeWidget* tree, QTreeWidgetItem* item)
{
    return answeredDialogs([&] { emit tree->itemDoubleClicked(item, 0); });
}

// The same for an entry of a list over an item model.
inline QList<QStringList> doubleClick(QAbstractItemView* list, const QModelIndex& entry)
{
    return answeredDialogs([&] { emit list->doubleClicked(entry); });
}

// The role data of a list's top-level rows in a column, as its model gives them.
inline QStringList columnTextsOf(const QAbstractItemView* list, int role, int column = 0)
{
    QStringList texts;
    const QAbstractItemModel* model = list ? list->model() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row)
        texts.append(model->index(row, column).data(role).toString());
    return texts;
}

// Their texts.
inline QStringList columnTexts(const QAbstractItemView* list, int column = 0)
{
    return columnTextsOf(list, Qt::DisplayRole, column);
}

// A list's first top-level row whose role data (its text by default) is text; invalid for none.
inline QModelIndex entryWith(const QAbstractItemView* list, const QString& text, int role = Qt::DisplayRole,
                             Qt::MatchFlags flags = Qt::MatchExactly)
{
    const QAbstractItemModel* model = list->model();
    const QModelIndexList found = model->match(model->index(0, 0), role, text, 1, flags);
    return found.isEmpty() ? QModelIndex() : found.first();
}

// A value as the windows show stored values: its bytes most significant first,
// leading zero bytes dropped, two lower-case digits a byte ("" for zero).
inline QString valueDigits(quint64 value)
{
    QString digits = value ? QString::number(value, 16) : QString();
    if (digits.size() % 2)
        digits.prepend(QLatin1Char('0'));
    return digits;
}

inline QString hexShown(quint64 value)
{
    return QStringLiteral("0x") + valueDigits(value);
}

inline QStringList readelfLines(const QString& option, const QString& fixture)
{
    return runTool(QStringLiteral("readelf"), {option, QStringLiteral("-W"), fixturePath(fixture)})
        .split(QLatin1Char('\n'));
}

// Section names in section order, as readelf prints them (index 0 unnamed).
inline QStringList readelfSectionNames(const QString& fixture)
{
    static const QRegularExpression row(QStringLiteral("^\\s+\\[\\s*(\\d+)\\] (.*?)\\s+(\\S+)\\s+[0-9a-f]{16} "));
    QStringList names;
    for (const QString& line : readelfLines(QStringLiteral("-S"), fixture)) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch())
            names.append(match.captured(2).trimmed());
    }
    return names;
}

// One readelf symbol row; names lose readelf's version suffix ("@GLIBC_2.2.5 (2)").
struct ReadelfSymbol
{
    QString table;
    quint64 value;
    quint64 size;
    QString type;
    QString bind;
    QString visibility;
    QString index;
    QString name;
};

inline QString withoutVersion(const QString& name)
{
    return name.section(QLatin1Char('@'), 0, 0);
}

inline QList<ReadelfSymbol> readelfSymbols(const QString& fixture)
{
    static const QRegularExpression title(QStringLiteral("^Symbol table '(\\S+)' contains"));
    static const QRegularExpression row(
        QStringLiteral("^\\s+\\d+: ([0-9a-f]+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s?(.*)$"));
    QList<ReadelfSymbol> symbols;
    QString table;
    for (const QString& line : readelfLines(QStringLiteral("-s"), fixture)) {
        const QRegularExpressionMatch titleMatch = title.match(line);
        if (titleMatch.hasMatch()) {
            table = titleMatch.captured(1);
            continue;
        }
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        const QString size = m.captured(2);
        symbols.append({table, m.captured(1).toULongLong(nullptr, 16),
                        size.startsWith(QStringLiteral("0x")) ? size.mid(2).toULongLong(nullptr, 16) : size.toULongLong(),
                        m.captured(3), m.captured(4), m.captured(5), m.captured(6),
                        withoutVersion(m.captured(7).section(QLatin1Char(' '), 0, 0))});
    }
    return symbols;
}

#endif // WINDOWS_SUPPORT_H
