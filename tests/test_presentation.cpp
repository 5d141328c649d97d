// The presentation layer without a window: the places of the history, the
// find walk that counts its matches, the background find where the latest
// request wins (or says it ran out of memory), and the demangled tooltips of
// versioned names.
#include "backgroundfind.h"
#include "demangling.h"
#include "disassemblylistmodel.h"
#include "disassemblysearch.h"
#include "elfdata.h"
#include "elfsymbolmodel.h"
#include "navigationhistory.h"
#include "openedelf.h"
#include "refusedallocations.h"
#include "stringlistmodel.h"
#include "testsupport.h"
#include "workerbudget.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QList<Place>)

namespace {

Place at(int section, quint64 address, int topOffset = 0)
{
    Place place;
    place.section = section;
    place.address = address;
    place.topOffset = topOffset;
    return place;
}

// The places a history holds in one direction, the farthest first, as going
// that way from no place at all meets them.
QList<Place> placesOf(NavigationHistory history, bool back)
{
    QList<Place> met;
    while (const std::optional<Place> place = back ? history.back(Place()) : history.forward(Place()))
        met.prepend(*place);
    return met;
}

// A list of one section and one symbol with rowCount nops, of which the rows
// in marked read "xchg %ax,%ax".
struct MarkedList
{
    MarkedList(int rowCount, const QList<int>& marked)
    {
        for (int row = 2; row < rowCount; ++row)
            code.add(quint64(row), QByteArray(1, '\x90'), marked.contains(row) ? "xchg %ax,%ax" : "nop");
        symbol.name = "f";
        model.appendSection(".text", 1);
        model.appendSymbols({&symbol}, {code.code()});
    }
    LooseCode code;
    elfSymbol symbol;
    DisassemblyListModel model;
};

} // namespace

class TestPresentation : public QObject
{
    Q_OBJECT

private slots:
    void history_data();
    void history();
    void findCountsMatches_data();
    void findCountsMatches();
    void latestFindWins();
    void findAnswersAfterStartAndJoinsWhenCancelled();
    void findOutOfMemoryAnswersSo();
    void versionedToolTips_data();
    void versionedToolTips();
    void stringListFilters_data();
    void stringListFilters();
    void cleanupTestCase();

private:
    std::unique_ptr<MarkedList> markedList;
};

void TestPresentation::cleanupTestCase()
{
    markedList.reset();
}

void TestPresentation::history_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<Place>>("backPlaces");
    QTest::addColumn<QList<Place>>("forwardPlaces");
    QTest::addColumn<int>("shownAddress");
    // Steps: "visit A B" leaves A (section 0, address A) for B, "back C" and
    // "forward C" step from C; shownAddress is the last step's place, -1 for none.
    QTest::newRow("two visits, then back")
        << QStringList{"visit 1 2", "visit 2 3", "back 3"} << QList<Place>{at(0, 1)} << QList<Place>{at(0, 3)} << 2;
    QTest::newRow("back, then forward") << QStringList{"visit 1 2", "back 2", "forward 1"}
                                        << QList<Place>{at(0, 1)} << QList<Place>{} << 2;
    QTest::newRow("the same place left twice is kept once")
        << QStringList{"visit 1 2", "visit 1 3", "back 3"} << QList<Place>{} << QList<Place>{at(0, 3)} << 1;
    QTest::newRow("a visit to where the list is is no visit")
        << QStringList{"visit 5 5"} << QList<Place>{} << QList<Place>{} << -1;
    QTest::newRow("a new visit forgets the way forward")
        << QStringList{"visit 1 2", "visit 2 3", "back 3", "visit 2 9"} << QList<Place>{at(0, 1), at(0, 2)}
        << QList<Place>{} << -1;
    QTest::newRow("back from the place kept last skips it")
        << QStringList{"visit 1 2", "visit 2 3", "back 2"} << QList<Place>{} << QList<Place>{at(0, 2)} << 1;
    QTest::newRow("nothing to go back to") << QStringList{"back 4"} << QList<Place>{} << QList<Place>{} << -1;
    QTest::newRow("at the end of the way forward")
        << QStringList{"visit 1 2", "forward 2"} << QList<Place>{at(0, 1)} << QList<Place>{} << -1;
}

// Places are compared by section and address; where a place lay on the
// screen does not make it another place.
void TestPresentation::history()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<Place>, backPlaces);
    QFETCH(QList<Place>, forwardPlaces);
    QFETCH(int, shownAddress);
    NavigationHistory history;
    std::optional<Place> shown;
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const Place first = at(0, words.at(1).toULongLong(), 7);
        if (words.at(0) == QLatin1String("visit")) {
            history.visit(first, at(0, words.at(2).toULongLong()));
            shown.reset();
        } else {
            shown = words.at(0) == QLatin1String("back") ? history.back(first) : history.forward(first);
        }
    }
    QCOMPARE(placesOf(history, true), backPlaces);
    QCOMPARE(placesOf(history, false), forwardPlaces);
    QCOMPARE(shown.has_value(), shownAddress >= 0);
    if (shown) {
        QCOMPARE(shown->address, quint64(shownAddress));
        QCOMPARE(shown->topOffset, 7);
    }
    // A place of another section at the same address is another place.
    QVERIFY(at(0, 1) != at(1, 1));
}

void TestPresentation::findCountsMatches_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rank");
    // Marked rows 10, 70000, 150000 and 250000, across pieces of the walk.
    QTest::newRow("forward from the start") << 0 << true << 10 << 1;
    QTest::newRow("forward on a match") << 70000 << true << 70000 << 2;
    QTest::newRow("forward between two") << 70001 << true << 150000 << 3;
    QTest::newRow("forward round the end") << 250001 << true << 10 << 1;
    QTest::newRow("backward on a match") << 150000 << false << 150000 << 3;
    QTest::newRow("backward between two") << 249999 << false << 150000 << 3;
    QTest::newRow("backward round the start") << 9 << false << 250000 << 4;
}

// The match reached first, its rank and the count, with one thread and with eight.
void TestPresentation::findCountsMatches()
{
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(int, row);
    QFETCH(int, rank);
    if (!markedList)
        markedList = std::make_unique<MarkedList>(300000, QList<int>{10, 70000, 150000, 250000});
    MarkedList& list = *markedList;
    for (int threads : {1, 8}) {
        const DisassemblyListModel::FindResult result =
            list.model.findMatches(foldedNeedle(QStringLiteral("XCHG")), start, forward, threads);
        QCOMPARE(result.row, row);
        QCOMPARE(result.rank, qint64(rank));
        QCOMPARE(result.count, qint64(4));
    }
    const std::atomic<bool> cancelled{true};
    QVERIFY(list.model.findMatches(foldedNeedle(QStringLiteral("xchg")), start, forward, 2, &cancelled).cancelled);
}

// Of requests made one after another, only the last answers, in the thread
// the finder lives in; a cancelled one never answers.
void TestPresentation::latestFindWins()
{
    MarkedList list(400000, {5, 399990});
    BackgroundFind finder(&list.model, 4);
    QSignalSpy found(&finder, SIGNAL(found(quint64, int, qint64, qint64)));
    finder.start(foldedNeedle(QStringLiteral("nop")), 0, true);
    finder.start(foldedNeedle(QStringLiteral("absent")), 0, true);
    const quint64 last = finder.start(foldedNeedle(QStringLiteral("xchg")), 6, true);
    QTRY_COMPARE(found.size(), 1);
    QTest::qWait(50);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).at(0).toULongLong(), last);
    QCOMPARE(found.at(0).at(1).toInt(), 399990);
    QCOMPARE(found.at(0).at(2).toLongLong(), 2);
    QCOMPARE(found.at(0).at(3).toLongLong(), 2);

    finder.start(foldedNeedle(QStringLiteral("xchg")), 0, true);
    finder.cancel();
    QTest::qWait(100);
    QCOMPARE(found.size(), 1);
}

// A walk that has no thread to run on runs within start(), and its answer
// still comes through the event loop, once start() has given its request. A
// cancel returns once the walk's threads are gone.
void TestPresentation::findAnswersAfterStartAndJoinsWhenCancelled()
{
    const auto threadsOfProcess = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    MarkedList list(400000, {5, 399990});
    BackgroundFind finder(&list.model, 4);
    QSignalSpy found(&finder, SIGNAL(found(quint64, int, qint64, qint64)));
    quint64 request = 0;
    {
        const WorkerBudget::RefusedStarts refused;
        request = finder.start(foldedNeedle(QStringLiteral("xchg")), 6, true);
        QCOMPARE(found.size(), 0);
    }
    QTRY_COMPARE(found.size(), 1);
    QCOMPARE(found.at(0).at(0).toULongLong(), request);
    QCOMPARE(found.at(0).at(1).toInt(), 399990);

    const qsizetype before = threadsOfProcess();
    finder.start(foldedNeedle(QStringLiteral("absent")), 0, true);
    finder.cancel();
    QCOMPARE(threadsOfProcess(), before);
}

// A walk that runs out of memory answers so, for its request, and leaves the
// finder able to walk again.
void TestPresentation::findOutOfMemoryAnswersSo()
{
    MarkedList list(200000, {5, 199990});
    BackgroundFind finder(&list.model, 4);
    QSignalSpy found(&finder, SIGNAL(found(quint64, int, qint64, qint64)));
    QSignalSpy outOfMemory(&finder, SIGNAL(outOfMemory(quint64)));
    quint64 request = 0;
    {
        const RefusedAllocations refused;
        request = finder.start(foldedNeedle(QStringLiteral("xchg")), 0, true);
        QTRY_COMPARE(outOfMemory.size(), 1);
        QCOMPARE(refused.refused(), 1);
    }
    QCOMPARE(outOfMemory.at(0).at(0).toULongLong(), request);
    QCOMPARE(found.size(), 0);

    finder.start(foldedNeedle(QStringLiteral("xchg")), 6, true);
    QTRY_COMPARE(found.size(), 1);
    QCOMPARE(found.at(0).at(1).toInt(), 199990);
    QCOMPARE(outOfMemory.size(), 1);
}

void TestPresentation::versionedToolTips_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("a PLT entry") << QByteArray("_ZN7QString7replaceEii@plt")
                                 << "_ZN7QString7replaceEii@plt\nQString::replace(int, int)@plt";
    QTest::newRow("a version") << QByteArray("_ZNSt9exceptionD2Ev@@GLIBCXX_3.4")
                               << "_ZNSt9exceptionD2Ev@@GLIBCXX_3.4\nstd::exception::~exception()@@GLIBCXX_3.4";
    QTest::newRow("a C name with a version") << QByteArray("printf@GLIBC_2.2.5") << "printf@GLIBC_2.2.5";
    QTest::newRow("not a mangled name") << QByteArray("_Zoops@plt") << "_Zoops@plt";
}

void TestPresentation::versionedToolTips()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, toolTip);
    QCOMPARE(nameToolTip(name), toolTip);
}

void TestPresentation::stringListFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("texts"); // shown, in order; empty: more than a few
    QTest::newRow("no filter") << QString() << QStringList();
    QTest::newRow("case ignored") << QStringLiteral("OPTION]") << QStringList{"usage: %s [OPTION]...\\n"};
    QTest::newRow("an escaped tab is a tab") << QStringLiteral("yz\t\"quo")
                                             << QStringList{"0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL"
                                                            "MNOPQRSTUVWXYZ\\t\\\"quoted\\\""};
    QTest::newRow("nothing") << QStringLiteral("no such text") << QStringList{};
}

// The Strings list's model over a fixture's strings, checked by Qt's model
// tester as the filter narrows it; the rows guard every index.
void TestPresentation::stringListFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, texts);
    OpenedElf opened;
    QFile file(fixturePath(QStringLiteral("datatable")));
    QCOMPARE(opened.open(file), OpenedElf::Opened);
    StringListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setStrings(opened.getElfData()->getStrings());
    const int all = model.rowCount();
    QVERIFY(all > 5);
    model.setFilter(filter);
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row, 0).data(StringListModel::TextRole).toString();
    if (filter.isEmpty())
        QCOMPARE(shown.size(), all);
    else
        QCOMPARE(shown, texts);
    QCOMPARE(model.stringOfRow(model.rowCount()), qint64(-1));
    QVERIFY(!model.data(model.index(model.rowCount(), 0)).isValid());
    model.setStrings(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestPresentation)
#include "test_presentation.moc"
