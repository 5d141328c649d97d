// The hexadecimal numbers the user types and reads: what the one grammar takes
// and refuses, and that what it writes reads back as the same value.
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

// Each refusal is a text some other reading of hex once took: a sign or a space
// that a library's number parsing skips, a second prefix that a base-16
// conversion after cutting the first one takes, a value that wraps.
void TestHexNumber::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<uint64_t>>("value");
    const std::optional<uint64_t> refused;
    QTest::newRow("digits alone") << "1139" << std::optional<uint64_t>(0x1139);
    QTest::newRow("0x prefix") << "0x1139" << std::optional<uint64_t>(0x1139);
    QTest::newRow("0X prefix") << "0X1139" << std::optional<uint64_t>(0x1139);
    QTest::newRow("digits of both cases") << "0xDeadBeef" << std::optional<uint64_t>(0xdeadbeef);
    QTest::newRow("zero") << "0" << std::optional<uint64_t>(0);
    QTest::newRow("sixteen digits") << "ffffffffffffffff" << std::optional<uint64_t>(~uint64_t(0));
    QTest::newRow("sixteen digits with leading zeros") << "0x0000000000001139" << std::optional<uint64_t>(0x1139);
    QTest::newRow("empty") << "" << refused;
    QTest::newRow("prefix alone") << "0x" << refused;
    QTest::newRow("seventeen digits") << "10000000000000000" << refused;
    QTest::newRow("seventeen digits after 0x") << "0x00000000000001139" << refused;
    QTest::newRow("second prefix") << "0x0x1139" << refused;
    QTest::newRow("plus sign") << "+1139" << refused;
    QTest::newRow("minus sign") << "-1139" << refused;
    QTest::newRow("sign after the prefix") << "0x+1139" << refused;
    QTest::newRow("leading space") << " 1139" << refused;
    QTest::newRow("trailing space") << "1139 " << refused;
    QTest::newRow("space after the prefix") << "0x 1139" << refused;
    QTest::newRow("not a hex digit") << "11g9" << refused;
    QTest::newRow("another script's digit") << QString::fromUtf8("11\u0663") << refused;
    QTest::newRow("suffix") << "1139h" << refused;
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
