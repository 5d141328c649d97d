// "Show in Disassembly" from the Hex dump's symbol lists and explorer: the
// Disassembly becomes the current window at the entry's section and address.
// The expected places come from readelf and the list's own row texts.
#include "byteview.h"
#include "centralwidget.h"
#include "disassemblylistmodel.h"
#include "mdielf.h"
#include "mdielfdisassembled.h"
#include "referencesdialog.h"
#include "rowview.h"
#include "shownwindows.h"
#include "stringlistmodel.h"
#include "stringsview.h"
#include "windows_support.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTreeView>
#include <QtTest>

namespace {

// A fixture's three windows in an area, with its symbol lists by name.
class ShownFixture : public ShownWindows
{
public:
    explicit ShownFixture(const QString& name) : ShownWindows(name) {}

    // The explorer, Functions, Global objects and Dyn symbols lists, in the
    // order the window builds its trees (the hex dump comes between them).
    QTreeView* list(const QString& name) const
    {
        const QList<QTreeView*> trees = inspection->findChildren<QTreeView*>();
        const QStringList names{"explorer", "Functions", "hex dump", "Global objects", "Dyn symbols"};
        return trees.value(int(names.indexOf(name)));
    }
};

QAction* showAction(QTreeView* list)
{
    for (QAction* action : list->actions()) {
        if (action->text() == QLatin1String("Show in Disassembly"))
            return action;
    }
    return nullptr;
}

// The entry of that text: a section under "ELF Section headers" in the
// explorer, a top-level entry elsewhere.
QModelIndex entryNamed(QTreeView* list, const QString& listName, const QString& text)
{
    const QAbstractItemModel* model = list->model();
    const QModelIndex parent = listName == QLatin1String("explorer") ? model->index(3, 0) : QModelIndex();
    for (int i = 0; i < model->rowCount(parent); ++i) {
        // A symbol's tooltip starts with its name as the file has it,
        // whichever form the list shows.
        const QModelIndex entry = model->index(i, 0, parent);
        const QString tip = entry.data(Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0);
        if (withoutVersion(tip.isEmpty() ? entry.data().toString() : tip) == text)
            return entry;
    }
    return QModelIndex();
}

struct ReadelfSection
{
    QString name;
    quint64 address;
};

// Sections in section order with their addresses, as readelf prints them.
QList<ReadelfSection> readelfSections(const QString& fixture)
{
    static const QRegularExpression row(QStringLiteral("^\\s+\\[\\s*\\d+\\] (.*?)\\s+\\S+\\s+([0-9a-f]{16}) "));
    QList<ReadelfSection> sections;
    for (const QString& line : readelfLines(QStringLiteral("-S"), fixture)) {
        const QRegularExpressionMatch match = row.match(line);
        if (match.hasMatch())
            sections.append({match.captured(1).trimmed(), match.captured(2).toULongLong(nullptr, 16)});
    }
    return sections;
}

// Where readelf puts an entry: a section's name and address, or a symbol's
// section (by its index) and value, the symbol taken from the table the list shows.
bool readelfPlace(const QString& fixture, const QString& listName, const QString& entry, QString* section,
                  quint64* address)
{
    const QList<ReadelfSection> sections = readelfSections(fixture);
    if (listName == QLatin1String("explorer")) {
        for (const ReadelfSection& candidate : sections) {
            if (candidate.name == entry) {
                *section = candidate.name;
                *address = candidate.address;
                return true;
            }
        }
        return false;
    }
    const QList<ReadelfSymbol> symbols = readelfSymbols(fixture);
    const bool hasSymtab =
        std::any_of(symbols.begin(), symbols.end(), [](const ReadelfSymbol& s) { return s.table == ".symtab"; });
    const QString table = listName == QLatin1String("Dyn symbols") || !hasSymtab ? ".dynsym" : ".symtab";
    for (const ReadelfSymbol& symbol : symbols) {
        bool numbered = false;
        const int index = symbol.index.toInt(&numbered);
        if (symbol.table == table && symbol.name == entry && numbered && index < sections.size()) {
            *section = sections.at(index).name;
            *address = symbol.value;
            return true;
        }
    }
    return false;
}

DisassemblyListModel::RowKind kindOf(const QModelIndex& index)
{
    return DisassemblyListModel::RowKind(index.data(DisassemblyListModel::RowKindRole).toInt());
}

bool isSectionRow(const QModelIndex& index)
{
    return kindOf(index) == DisassemblyListModel::SectionRow;
}

// The name of the section row at or above row.
QString sectionAbove(const QAbstractItemModel* model, int row)
{
    for (; row >= 0; --row) {
        if (isSectionRow(model->index(row, 0)))
            return model->index(row, 0).data().toString();
    }
    return QString();
}

} // namespace

class TestShowCode : public QObject
{
    Q_OBJECT

private slots:
    void leadsToCode_data();
    void leadsToCode();
    void keyLeadsToCode();
    void disabledWithoutCode_data();
    void disabledWithoutCode();
    void stringsListLeadsToReferences();
};

void TestShowCode::leadsToCode_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("entry");
    QTest::newRow("function") << "pie" << "Functions" << "sum_squares";
    QTest::newRow("another function") << "nopie" << "Functions" << "main";
    QTest::newRow("dynamic function") << "libshared.so" << "Dyn symbols" << "lib_mul";
    QTest::newRow("stripped library's function") << "libstripped.so" << "Functions" << "lib_call";
    QTest::newRow("section") << "pie" << "explorer" << ".text";
    QTest::newRow("PLT section") << "pie" << "explorer" << ".plt";
    // Every section of the object starts at 0: the place keeps its section.
    QTest::newRow("object, later section's function") << "inline.o" << "Functions" << "_Z7guardedi";
    QTest::newRow("object, last section's function") << "inline.o" << "Functions" << "_Z10makeSquared";
    QTest::newRow("object, a section") << "inline.o" << "explorer" << ".text._Z8sumAreasPKPK5Shapei";
    QTest::newRow("untyped label in code") << "codelabel" << "Global objects" << "code_label";
}

// The Disassembly is the area's current window, its current row the
// instruction at the entry's address under the entry's section.
void TestShowCode::leadsToCode()
{
    QFETCH(QString, fixture);
    QFETCH(QString, list);
    QFETCH(QString, entry);
    QString section;
    quint64 address = 0;
    QVERIFY(readelfPlace(fixture, list, entry, &section, &address));

    ShownFixture shown(fixture);
    QVERIFY(shown.inspection && shown.disassembly);
    QCOMPARE(shown.area.activeSubWindow(), shown.inspection);
    QTreeView* tree = shown.list(list);
    const QModelIndex item = entryNamed(tree, list, entry);
    QVERIFY(item.isValid());
    tree->setCurrentIndex(item);
    QAction* action = showAction(tree);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    QVERIFY(action->isShortcutVisibleInContextMenu());
    QCOMPARE(tree->contextMenuPolicy(), Qt::ActionsContextMenu);
    action->trigger();

    QCOMPARE(shown.area.activeSubWindow(), shown.disassembly);
    const QAbstractItemModel* model = shown.disassembly->findChild<RowView*>()->model();
    const QModelIndex current = model->index(shown.disassembly->currentRow(), 0);
    QVERIFY2(kindOf(current) == DisassemblyListModel::InstructionRow, qPrintable(current.data().toString()));
    QCOMPARE(current.data(DisassemblyListModel::AddressRole).toULongLong(), address);
    QCOMPARE(sectionAbove(model, current.row()), section);
}

// Ctrl+D in the list does what the menu entry does.
void TestShowCode::keyLeadsToCode()
{
    ShownFixture shown("inline.o");
    QVERIFY(QTest::qWaitForWindowActive(&shown.area));
    QTreeView* tree = shown.list("Functions");
    tree->setCurrentIndex(entryNamed(tree, "Functions", "_Z10makeSquared"));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(shown.area.activeSubWindow(), shown.disassembly);
    const QAbstractItemModel* model = shown.disassembly->findChild<RowView*>()->model();
    QCOMPARE(sectionAbove(model, shown.disassembly->currentRow()), QStringLiteral(".text._Z10makeSquared"));
}

void TestShowCode::disabledWithoutCode_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("entry");
    QTest::newRow("data object") << "pie" << "Global objects" << "counter";
    QTest::newRow("read-only object") << "pie" << "Global objects" << "greeting";
    QTest::newRow("file symbol") << "pie" << "Global objects" << "program.c";
    QTest::newRow("dynamic data object") << "libshared.so" << "Dyn symbols" << "lib_counter";
    QTest::newRow("undefined dynamic function") << "libshared.so" << "Dyn symbols" << "__cxa_finalize";
    QTest::newRow("data section") << "pie" << "explorer" << ".data";
    QTest::newRow("object's group section") << "inline.o" << "Global objects" << "_ZN6SquareD5Ev";
}

// An entry without code keeps the Hex dump current, whatever asks.
void TestShowCode::disabledWithoutCode()
{
    QFETCH(QString, fixture);
    QFETCH(QString, list);
    QFETCH(QString, entry);
    ShownFixture shown(fixture);
    QVERIFY(shown.inspection);
    QTreeView* tree = shown.list(list);
    const QModelIndex item = entryNamed(tree, list, entry);
    QVERIFY(item.isValid());
    tree->setCurrentIndex(item);
    QAction* action = showAction(tree);
    QVERIFY(action);
    QVERIFY(!action->isEnabled());
    QSignalSpy asked(shown.inspection, SIGNAL(showInDisassembly(QByteArray, uint64_t)));
    action->setEnabled(true);
    action->trigger();
    QCOMPARE(asked.count(), 0);
    QCOMPARE(shown.area.activeSubWindow(), shown.inspection);
}

// The Strings list of the Hex dump: narrowed by the symbols' filter; X on a
// string lists the code that loads it (main's two loads, not the data table's
// bytes that would be one); Enter selects its bytes in the byte view.
void TestShowCode::stringsListLeadsToReferences()
{
    ShownFixture shown(QStringLiteral("datatable"));
    QVERIFY(shown.inspection && shown.disassembly);
    auto* strings = shown.inspection->findChild<StringsView*>();
    QVERIFY(strings);
    const int all = strings->model()->rowCount();
    QVERIFY(all > 5);
    QLineEdit* filter = nullptr;
    for (QLineEdit* edit : shown.inspection->findChildren<QLineEdit*>())
        if (edit->placeholderText().startsWith(QLatin1String("Filter symbols")))
            filter = edit;
    QVERIFY(filter);
    filter->setText(QStringLiteral("option]"));
    QCOMPARE(strings->model()->rowCount(), 1);
    const QModelIndex text = strings->model()->index(0, 0);
    QCOMPARE(text.data(StringListModel::TextRole).toString(), QStringLiteral("usage: %s [OPTION]...\\n"));
    QCOMPARE(text.data(StringListModel::SectionRole).toString(), QStringLiteral(".rodata"));
    QVERIFY(text.data().toString().endsWith(QLatin1String(".rodata             usage: %s [OPTION]...\\n")));
    strings->setCurrentIndex(text);

    QAction* references = nullptr;
    for (QAction* action : strings->actions())
        if (action->text() == QStringLiteral("References to…"))
            references = action;
    QVERIFY(references);
    references->trigger();
    ReferencesDialog* dialog = shown.disassembly->referencesDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->referenceCount(), 2);

    emit strings->activated(text);
    auto* bytes = shown.inspection->findChild<ByteView*>();
    QVERIFY(bytes);
    const QByteArray file = readFixture(QStringLiteral("datatable"));
    const QByteArray usage("usage: %s [OPTION]...\n");
    QCOMPARE(bytes->selectionStart(), uint64_t(file.indexOf(usage + '\0')));
    QCOMPARE(bytes->selectionSize(), uint64_t(usage.size()));

    filter->clear();
    QCOMPARE(strings->model()->rowCount(), all);
}

QTEST_MAIN(TestShowCode)
#include "test_showcode.moc"
