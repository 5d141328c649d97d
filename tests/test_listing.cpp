// What the Disassembly shows of names and rows and writes of them: names
// demangled or as the file has them, by the "Demangled names" entry, kept in
// the settings; find over the annotations in either form; the bytes column
// sized to the longest instruction and the texts kept in view; the references
// dialog's title, order and counts; copies of many rows and the exported
// listing, made beside the windows. Expected names and places come from
// objdump and c++filt on the same file.
#include "demanglednames.h"
#include "disassemblylistmodel.h"
#include "disassemblysearch.h"
#include "instructiondelegate.h"
#include "mdielf.h"
#include "mdielfdisassembled.h"
#include "referencesdialog.h"
#include "rowsjob.h"
#include "rowview.h"
#include "shownnames.h"
#include "windows_support.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <new>
#include <thread>

namespace {

const char* const areaName = "_ZN6shapes4areaEii";

QString demangled(const QString& name)
{
    return runTool(QStringLiteral("c++filt"), {name}).trimmed();
}

QAction* entryNamed(const QWidget* widget, const QString& text)
{
    for (QAction* action : widget->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

int symbolRow(const DisassemblyListModel* model, const QByteArray& name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const elfSymbol* symbol = model->symbolAt(row);
        if (symbol && symbol->name == name)
            return row;
    }
    return -1;
}

// The lines of objdump -d -w (with -C, demangled) of a fixture.
QStringList objdumpLines(const QString& fixture, bool demangle)
{
    QStringList arguments{QStringLiteral("-d"), QStringLiteral("-w")};
    if (demangle)
        arguments.append(QStringLiteral("-C"));
    arguments.append(fixturePath(fixture));
    return runTool(QStringLiteral("objdump"), arguments).split(QLatin1Char('\n'));
}

// The instruction lines of objdump's listing: address and bytes, by address,
// for the instructions that start a row of the list (objdump also lists the
// padding between functions, which the list leaves out).
QMap<quint64, QString> objdumpBytes(const QString& fixture, DisassemblyListModel* model)
{
    static const QRegularExpression line(QStringLiteral("^\\s*([0-9a-f]+):\\t([0-9a-f ]+)\\t"));
    QMap<quint64, QString> bytes;
    for (const QString& text : objdumpLines(fixture, false)) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        const quint64 address = m.captured(1).toULongLong(nullptr, 16);
        const std::optional<DisassemblyListModel::Instruction> row = model->instructionAt(model->rowOfAddress(address));
        if (row && row->address == address)
            bytes.insert(address, m.captured(2).simplified());
    }
    return bytes;
}

using RecordingDevice = PaintRecording<TextRecorder, 4000, 200>;

// The texts a delegate draws for a row, from left to right.
QList<QPair<qreal, QString>> paintedParts(const RowView* list, const QModelIndex& index)
{
    RecordingDevice device;
    QPainter painter(&device);
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    option.font = index.data(Qt::FontRole).value<QFont>();
    option.widget = list;
    list->itemDelegate()->paint(&painter, option, index);
    painter.end();
    return device.engine.texts;
}

int longestRow(const DisassemblyListModel* model)
{
    int longest = -1;
    long long size = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (const auto instruction = model->instructionAt(row); instruction && instruction->size > size) {
            size = instruction->size;
            longest = row;
        }
    }
    return longest;
}

} // namespace

class TestListing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void namesFollowTheChoice_data();
    void namesFollowTheChoice();
    void findTakesEitherForm_data();
    void findTakesEitherForm();
    void bytesColumnFitsTheLongestInstruction_data();
    void bytesColumnFitsTheLongestInstruction();
    void textStaysInViewAtTwiceTheScale();
    void referencesTitledAndCounted_data();
    void referencesTitledAndCounted();
    void bigCopyRunsAside();
    void cancelledWorkWritesNothing();
    void failedWriteEndsTheJob_data();
    void failedWriteEndsTheJob();
    void exportWritesTheListing_data();
    void exportWritesTheListing();
    void listsWithoutStaticSymbols_data();
    void listsWithoutStaticSymbols();
    void demangledAnnotations_data();
    void demangledAnnotations();

private:
    QTemporaryDir settings;
};

// The choice is kept in settings of the test's own.
void TestListing::initTestCase()
{
    QVERIFY(settings.isValid());
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("quarnel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("listing"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QSettings().remove(QStringLiteral("view/demangledNames"));
    QVERIFY(DemangledNames::choice()->shown());
}

void TestListing::cleanup()
{
    DemangledNames::choice()->setShown(true);
}

void TestListing::namesFollowTheChoice_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("the Disassembly's tree") << "tree";
    QTest::newRow("the list's symbol row") << "list";
    QTest::newRow("the annotation of a call") << "annotation";
    QTest::newRow("the Hex dump's Functions") << "Functions";
}

// The entry of each place's context menu turns demangling off and on again,
// the name shown follows, every entry shows the choice and the settings keep it.
void TestListing::namesFollowTheChoice()
{
    QFETCH(QString, place);
    OpenedFixture file(QStringLiteral("callers"));
    QCOMPARE(file.result, 0);
    MdiElfDisassembled disassembly(file.project);
    MdiElf hexDump(file.project);
    hexDump.addBinaryCodeElf();
    auto* list = disassembly.findChild<RowView*>();
    auto* model = dynamic_cast<DisassemblyListModel*>(list->model());
    auto* tree = disassembly.findChild<QTreeView*>();
    QTreeView* functions = hexDump.findChildren<QTreeView*>().value(1);
    const int areaRow = symbolRow(model, areaName);
    QVERIFY(areaRow >= 0);
    int callRow = 0;
    while (callRow < model->rowCount() && model->annotation(callRow) != QStringLiteral("<%1>").arg(areaName))
        ++callRow;
    QVERIFY(callRow < model->rowCount());

    QWidget* owner = place == QLatin1String("tree") ? static_cast<QWidget*>(tree)
                     : place == QLatin1String("Functions") ? static_cast<QWidget*>(functions)
                                                            : static_cast<QWidget*>(list);
    const auto shown = [&]() -> QString {
        if (place == QLatin1String("list"))
            return model->index(areaRow, 0).data().toString();
        if (place == QLatin1String("annotation"))
            return model->index(callRow, 0).data(DisassemblyListModel::AnnotationRole).toString();
        const QAbstractItemModel* names = (place == QLatin1String("tree") ? tree : functions)->model();
        const QModelIndexList found = names->match(names->index(0, 0), Qt::ToolTipRole, QLatin1String(areaName), 1,
                                                   Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.isEmpty() ? QString() : found.first().data().toString();
    };
    const QString readable = demangled(QString::fromLatin1(areaName));
    QCOMPARE(readable, QStringLiteral("shapes::area(int, int)"));
    const QString onForm = place == QLatin1String("annotation") ? '<' + readable + '>' : readable;
    const QString offForm =
        place == QLatin1String("annotation") ? QStringLiteral("<%1>").arg(areaName) : QString::fromLatin1(areaName);

    QAction* entry = entryNamed(owner, QStringLiteral("Demangled names"));
    QVERIFY(entry);
    QVERIFY(entry->isCheckable() && entry->isChecked());
    QCOMPARE(shown(), onForm);
    entry->trigger();
    QCOMPARE(shown(), offForm);
    QCOMPARE(QSettings().value(QStringLiteral("view/demangledNames")).toBool(), false);
    for (QWidget* other : {static_cast<QWidget*>(list), static_cast<QWidget*>(tree), static_cast<QWidget*>(functions)})
        QVERIFY(!entryNamed(other, QStringLiteral("Demangled names"))->isChecked());
    entry->trigger();
    QCOMPARE(shown(), onForm);
    QCOMPARE(QSettings().value(QStringLiteral("view/demangledNames")).toBool(), true);
}

void TestListing::findTakesEitherForm_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("demangledNames");
    QTest::addColumn<bool>("objdumpDemangles");
    QTest::addColumn<int>("fewest");
    // Either form finds while names are shown demangled; the readable one only then.
    QTest::newRow("demangled, shown demangled") << "SHAPES::area(" << true << true << 4;
    QTest::newRow("mangled, shown demangled") << areaName << true << false << 4;
    QTest::newRow("mangled, shown mangled") << areaName << false << false << 4;
    // area's jumps inside itself: a needle from the name into the distance.
    QTest::newRow("demangled name into its distance") << "int, INT)+0x" << true << true << 2;
    QTest::newRow("mangled name into its distance") << "4areaEii+0x" << false << false << 2;
}

// Find counts the rows that objdump's listing shows the name in: the symbol's
// own line and every instruction whose annotation names it.
void TestListing::findTakesEitherForm()
{
    QFETCH(QString, needle);
    QFETCH(bool, demangledNames);
    QFETCH(bool, objdumpDemangles);
    QFETCH(int, fewest);
    DemangledNames::choice()->setShown(demangledNames);
    OpenedFixture file(QStringLiteral("callers"));
    MdiElfDisassembled window(file.project);
    auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
    qint64 expected = 0;
    for (const QString& line : objdumpLines(QStringLiteral("callers"), objdumpDemangles))
        expected += line.contains(needle, Qt::CaseInsensitive);
    QVERIFY(expected >= fewest);
    const DisassemblyListModel::FindResult result = model->findMatches(foldedNeedle(needle), 0, true, 4);
    QCOMPARE(result.count, expected);
    if (!demangledNames)
        QCOMPARE(model->findMatches(foldedNeedle(demangled(QString::fromLatin1(areaName))), 0, true, 4).count, 0);
}

void TestListing::bytesColumnFitsTheLongestInstruction_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("a small program") << "callers";
    QTest::newRow("a static program") << "static";
}

// The column is as wide as objdump's longest instruction's bytes, and the
// text starts right after it.
void TestListing::bytesColumnFitsTheLongestInstruction()
{
    QFETCH(QString, fixture);
    OpenedFixture file(fixture);
    MdiElfDisassembled window(file.project);
    window.resize(1800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = window.findChild<RowView*>();
    auto* model = dynamic_cast<DisassemblyListModel*>(list->model());
    int longest = 0;
    for (const QString& bytes : objdumpBytes(fixture, model))
        longest = std::max(longest, int(bytes.count(QLatin1Char(' '))) + 1);
    QCOMPARE(model->longestInstruction(4), std::min(longest, 15));

    const int row = longestRow(model);
    const QList<QPair<qreal, QString>> parts = paintedParts(list, model->index(row, 0));
    QCOMPARE(parts.size() >= 3, true);
    QCOMPARE(parts.at(1).second, model->index(row, 0).data(DisassemblyListModel::BytesRole).toString());
    const QFontMetricsF metrics(model->index(row, 0).data(Qt::FontRole).value<QFont>());
    const qreal bytesEnd = parts.at(1).first + metrics.horizontalAdvance(parts.at(1).second);
    QVERIFY(parts.at(2).first > bytesEnd);
    QVERIFY2(parts.at(2).first - bytesEnd <= 3 * metrics.horizontalAdvance(QLatin1Char('0')),
             qPrintable(QStringLiteral("%1 pixels between the bytes and the text").arg(parts.at(2).first - bytesEnd)));
}

// On a screen of 1920x1080 at twice the scale, with the tree widened, the
// longest instruction's text still starts in view and a good part of it
// shows; its bytes are cut short instead. Run with QT_SCALE_FACTOR=2.
void TestListing::textStaysInViewAtTwiceTheScale()
{
    OpenedFixture file(QStringLiteral("static"));
    MdiElfDisassembled window(file.project);
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    window.resize(screen);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* splitter = window.findChild<QSplitter*>();
    splitter->setSizes({screen.width() / 3, screen.width() * 2 / 3});
    QCoreApplication::processEvents();
    auto* list = window.findChild<RowView*>();
    auto* model = dynamic_cast<DisassemblyListModel*>(list->model());
    const int row = longestRow(model);
    const QList<QPair<qreal, QString>> parts = paintedParts(list, model->index(row, 0));
    QVERIFY(parts.size() >= 3);
    const QString text = model->index(row, 0).data(DisassemblyListModel::TextRole).toString();
    QCOMPARE(parts.at(2).second, text);
    const QFontMetricsF metrics(model->index(row, 0).data(Qt::FontRole).value<QFont>());
    const qreal visible = list->viewport()->width();
    QVERIFY2(parts.at(2).first + metrics.horizontalAdvance(text.left(24)) <= visible,
             qPrintable(QStringLiteral("text at %1 of %2 pixels").arg(parts.at(2).first).arg(visible)));
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QVERIFY(parts.at(1).second.endsWith(QChar(0x2026)));
}

void TestListing::referencesTitledAndCounted_data()
{
    QTest::addColumn<bool>("fromCall");
    QTest::addColumn<QString>("summary");
    // area: called from twice, thrice and main; it loops inside itself.
    QTest::newRow("X on the symbol row") << false << "5 references to shapes::area(int, int) (0x%1): 3 from elsewhere, 2 inside";
    QTest::newRow("X on a call") << true << "3 references to shapes::area(int, int) (0x%1)";
}

// The dialog is titled by the name, lists the references by address, as
// objdump's lines that name area do, and counts area's own jumps apart.
void TestListing::referencesTitledAndCounted()
{
    QFETCH(bool, fromCall);
    QFETCH(QString, summary);
    OpenedFixture file(QStringLiteral("callers"));
    MdiElfDisassembled window(file.project);
    auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
    const int areaRow = symbolRow(model, areaName);
    const quint64 area = model->symbolAddress(areaRow);
    int asked = areaRow;
    if (fromCall) {
        asked = 0;
        while (asked < model->rowCount() && !(model->annotation(asked) == QStringLiteral("<%1>").arg(areaName) &&
                                              model->instructionAt(asked)->kind == InstructionKind::Call))
            ++asked;
    }
    QVERIFY(window.showReferencesOfRow(asked));
    ReferencesDialog* dialog = window.referencesDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("References to shapes::area(int, int)"));
    QCOMPARE(dialog->findChild<QLabel*>()->text(), summary.arg(area, 0, 16));

    // objdump's lines that lead into area, by address.
    static const QRegularExpression leads(QStringLiteral("^\\s*([0-9a-f]+):.*<_ZN6shapes4areaEii(\\+0x[0-9a-f]+)?>$"));
    QStringList expected;
    for (const QString& line : objdumpLines(QStringLiteral("callers"), false)) {
        const QRegularExpressionMatch m = leads.match(line);
        if (m.hasMatch() && (!fromCall || m.captured(2).isEmpty()))
            expected.append(QStringLiteral("0x") + m.captured(1));
    }
    QStringList listed;
    auto* references = dialog->findChild<QTreeWidget*>();
    for (int i = 0; i < references->topLevelItemCount(); ++i)
        listed.append(references->topLevelItem(i)->text(0));
    QCOMPARE(listed, expected);
}

// A copy of more than 100,000 rows returns at once and reaches the clipboard
// whole, the same text as a copy made in one go; the text leaves the
// clipboard with its window.
void TestListing::bigCopyRunsAside()
{
    OpenedFixture file(QStringLiteral("static"));
    auto shown = std::make_unique<MdiElfDisassembled>(file.project);
    MdiElfDisassembled& window = *shown;
    window.show();
    auto* list = window.findChild<RowView*>();
    auto* model = dynamic_cast<DisassemblyListModel*>(list->model());
    QVERIFY(model->rowCount() > 100000);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    list->selectAll();
    QSignalSpy written(&window, &MdiElfDisassembled::textWritten);
    entryNamed(list, QStringLiteral("Copy"))->trigger();
    QVERIFY(window.writingText() || written.count() == 1);
    QVERIFY(written.count() == 1 || written.wait(20000));
    QCOMPARE(written.first().first().toBool(), true);
    QVERIFY(!window.writingText());
    QCOMPARE(QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
             model->rowsText({{0, model->rowCount() - 1}}, 1));
    shown.reset();
    QVERIFY(QApplication::clipboard()->text().isEmpty());
}

// Cancel in the progress dialog stops a job between pieces and writes
// nothing more; a window closed while its copy runs leaves the clipboard as
// it was, and an export stopped so leaves no file.
void TestListing::cancelledWorkWritesNothing()
{
    OpenedFixture file(QStringLiteral("static"));
    {
        MdiElfDisassembled window(file.project);
        auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
        std::atomic<bool> entered{false};
        std::atomic<bool> released{false};
        int pieces = 0;
        const auto write = [&](const QByteArray&) {
            ++pieces;
            entered = true;
            while (!released)
                std::this_thread::yield();
            return true;
        };
        RowsJob job(model, {{0, model->rowCount() - 1}}, DisassemblyListModel::TextForm::Rows, 2, write,
                    QStringLiteral("Copying"), &window);
        QSignalSpy finished(&job, &RowsJob::finished);
        job.start();
        QTRY_VERIFY(entered.load());
        QProgressDialog* progress = window.findChild<QProgressDialog*>();
        QVERIFY(progress);
        QPushButton* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        released = true;
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(pieces, 1);
    }

    QApplication::clipboard()->setText(QStringLiteral("before"));
    {
        MdiElfDisassembled window(file.project);
        auto* list = window.findChild<RowView*>();
        list->selectAll();
        entryNamed(list, QStringLiteral("Copy"))->trigger();
    }
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("listing.txt"));
    {
        MdiElfDisassembled window(file.project);
        QVERIFY(window.exportListing(path));
        window.stopBackgroundWork();
    }
    QCoreApplication::processEvents();
    QVERIFY(!QFile::exists(path));
}

void TestListing::failedWriteEndsTheJob_data()
{
    QTest::addColumn<bool>("outOfMemory");
    QTest::newRow("write refused") << false;
    QTest::newRow("out of memory on the writing thread") << true;
}

// The pieces are written on a thread of the job's own: what fails there ends
// the job, told as failed, and leaves the program and the model going.
void TestListing::failedWriteEndsTheJob()
{
    QFETCH(bool, outOfMemory);
    OpenedFixture file(QStringLiteral("static"));
    MdiElfDisassembled window(file.project);
    auto* model = dynamic_cast<DisassemblyListModel*>(window.findChild<RowView*>()->model());
    int pieces = 0;
    const auto write = [&](const QByteArray&) -> bool {
        ++pieces;
        if (outOfMemory)
            throw std::bad_alloc();
        return false;
    };
    RowsJob job(model, {{0, model->rowCount() - 1}}, DisassemblyListModel::TextForm::Rows, 2, write,
                QStringLiteral("Copying"), &window);
    QSignalSpy finished(&job, &RowsJob::finished);
    job.start();
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(job.outOfMemory(), outOfMemory);
    QVERIFY(!job.isRunning());
    QCOMPARE(pieces, 1);
    QVERIFY(!model->rowsText({{0, 2}}, 1).isEmpty());
}

void TestListing::exportWritesTheListing_data()
{
    QTest::addColumn<bool>("selection");
    QTest::newRow("the whole listing") << false;
    QTest::newRow("the selection") << true;
}

// Every instruction objdump lists is in the file with its bytes, and every
// symbol's line in the names objdump -C gives; a selection writes its rows alone.
void TestListing::exportWritesTheListing()
{
    QFETCH(bool, selection);
    OpenedFixture file(QStringLiteral("callers"));
    MdiElfDisassembled window(file.project);
    auto* list = window.findChild<RowView*>();
    auto* model = dynamic_cast<DisassemblyListModel*>(list->model());
    const int areaRow = symbolRow(model, areaName);
    if (selection)
        list->selectionModel()->select(QItemSelection(model->index(areaRow, 0), model->index(areaRow + 2, 0)),
                                       QItemSelectionModel::ClearAndSelect);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("listing.txt"));
    QSignalSpy written(&window, &MdiElfDisassembled::textWritten);
    QVERIFY(window.exportListing(path));
    QVERIFY(written.count() == 1 || written.wait(10000));
    QCOMPARE(written.first().first().toBool(), true);
    QFile listing(path);
    QVERIFY(listing.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(listing.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.value(1).endsWith(QLatin1String("callers:     file format elf64-x86-64")));

    static const QRegularExpression instruction(QStringLiteral("^\\s*([0-9a-f]+):\\t([0-9a-f ]+)\\t"));
    QMap<quint64, QString> ours;
    QStringList labels;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = instruction.match(line);
        if (m.hasMatch())
            ours.insert(m.captured(1).toULongLong(nullptr, 16), m.captured(2).simplified());
        else if (line.endsWith(QLatin1String(">:")))
            labels.append(line);
    }
    const QString areaLabel = QStringLiteral("%1 <shapes::area(int, int)>:")
                                  .arg(model->symbolAddress(areaRow), 16, 16, QLatin1Char('0'));
    if (selection) {
        QCOMPARE(labels, QStringList{areaLabel});
        QCOMPARE(ours.size(), 2);
        return;
    }
    const QMap<quint64, QString> theirs = objdumpBytes(QStringLiteral("callers"), model);
    QVERIFY(theirs.size() > 20);
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
        QCOMPARE(ours.value(it.key()), it.value());
    QVERIFY(labels.contains(areaLabel));
    for (const QString& line : objdumpLines(QStringLiteral("callers"), true)) {
        if (line.endsWith(QLatin1String(">:")) && line.contains(QLatin1String("shapes::")))
            QVERIFY2(labels.contains(line), qPrintable(line));
    }
}

void TestListing::listsWithoutStaticSymbols_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("source");
    QTest::newRow("a stripped Go program's function") << "go-stripped" << "main.main" << ".gopclntab";
    QTest::newRow("its runtime's") << "go-unnamed" << "runtime.mallocgc" << ".gopclntab";
    QTest::newRow("a stripped program's PLT entry") << "stripped" << "printf@plt" << "PLT";
}

// A file without .symtab lists in Functions what its Disassembly names, each
// entry beside where its name comes from, and can show it in the Disassembly.
void TestListing::listsWithoutStaticSymbols()
{
    QFETCH(QString, fixture);
    QFETCH(QString, name);
    QFETCH(QString, source);
    OpenedFixture file(fixture);
    QCOMPARE(file.result, 0);
    MdiElf window(file.project);
    window.addBinaryCodeElf();
    // The one list that has the entry: neither file has dynamic symbols of that name.
    QTreeView* functions = nullptr;
    for (QTreeView* tree : window.findChildren<QTreeView*>()) {
        if (columnTexts(tree).contains(name))
            functions = tree;
    }
    QVERIFY(functions);
    QCOMPARE(functions->model()->columnCount(), 2);
    QCOMPARE(columnTexts(functions).count(name), 1);
    const QModelIndex found = entryWith(functions, name);
    QCOMPARE(found.siblingAtColumn(1).data().toString(), source);
    functions->setCurrentIndex(found);
    QVERIFY(entryNamed(functions, QStringLiteral("Show in Disassembly"))->isEnabled());
}

void TestListing::demangledAnnotations_data()
{
    QTest::addColumn<QByteArray>("annotation");
    QTest::addColumn<QString>("expected");
    // %1 and %2: c++filt's forms of _ZdlPvm and _Znwm.
    QTest::newRow("a place and its distance") << QByteArray("<_ZdlPvm+0x1a>") << "<%1+0x1a>";
    QTest::newRow("a GOT slot's version") << QByteArray("<_Znwm@GLIBCXX_3.4>") << "<%2@GLIBCXX_3.4>";
    QTest::newRow("an object's relocation")
        << QByteArray("<_ZdlPvm>  R_X86_64_PLT32 _ZdlPvm-0x4") << "<%1>  R_X86_64_PLT32 %1-0x4";
    QTest::newRow("a relocation without a place") << QByteArray("R_X86_64_64 _Znwm+0x8") << "R_X86_64_64 %2+0x8";
    QTest::newRow("no C++ name") << QByteArray("<printf@plt>") << "";
}

// Every C++ name of an annotation is shown as c++filt demangles it, as
// objdump -C shows it; what lies around the names stays.
void TestListing::demangledAnnotations()
{
    QFETCH(QByteArray, annotation);
    QFETCH(QString, expected);
    expected.replace(QLatin1String("%1"), demangled(QStringLiteral("_ZdlPvm")));
    expected.replace(QLatin1String("%2"), demangled(QStringLiteral("_Znwm")));
    QCOMPARE(QString::fromUtf8(demangledAnnotation(annotation)), expected.isEmpty() ? QString() : expected);
    DemangledNames::choice()->setShown(false);
    QCOMPARE(shownAnnotation(annotation), QString::fromUtf8(annotation));
}

QTEST_MAIN(TestListing)
#include "test_listing.moc"
