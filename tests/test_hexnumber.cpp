// The hexadecimal numbers the user types and reads: what the one grammar takes
// and refuses, and that what it writes reads back as the same value.
#include "hexinputs.h"
#include "hexnumber.h"

#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<uint64_t>)

class TestHexNumber : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void format_data();
    void format();
};

void TestHexNumber::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<uint64_t>>("value");
    for (const HexInput& input : hexInputs())
        QTest::newRow(input.name) << QString::fromUtf8(input.text) << input.value;
}

void TestHexNumber::parse()
{
    QFETCH(QString, text);
    QFETCH(std::optional<uint64_t>, value);
    QCOMPARE(HexNumber::parse(text), value);
}

void TestHexNumber::format_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << quint64(0) << "0x0";
    QTest::newRow("an address") << quint64(0x401136) << "0x401136";
    QTest::newRow("the highest value") << ~quint64(0) << "0xffffffffffffffff";
}

void TestHexNumber::format()
{
    QFETCH(quint64, value);
    QFETCH(QString, text);
    QCOMPARE(HexNumber::format(value), text);
    QCOMPARE(HexNumber::parse(text), std::optional<uint64_t>(value));
}

QTEST_GUILESS_MAIN(TestHexNumber)
#include "test_hexnumber.moc"
