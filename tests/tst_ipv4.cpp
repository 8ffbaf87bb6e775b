/*
 * Tests two address parsers and the helpers around them. ipv4::parse accepts loose forms: one to
 * four parts, octal after a leading zero, hex after 0x, and a stop at a space. It returns
 * ipv4::kNone on failure. ipv4::parseTyped accepts only four decimal parts and returns an empty
 * optional otherwise. formatRoundTrip fixes the byte order of parsed values and shows that kNone
 * formats as the all-ones address.
 */
#include "protocol/Ipv4.h"

#include <QTest>

using namespace krv;

class TestIpv4 : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseTyped_data();
    void parseTyped();
    void formatRoundTrip();
};

void TestIpv4::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // dotted form of the parsed value; "none" for unparsable

    QTest::newRow("dotted") << "192.168.1.20"
                            << "192.168.1.20";
    // With three parts, the last fills the low 16 bits: 0 becomes 0.0.
    QTest::newRow("three parts") << "10.0.0"
                                 << "10.0.0.0";
    // Tracing the value: 258 = 1 × 256 + 2, so the low two octets are 1 and 2.
    QTest::newRow("three parts, last is 16 bits") << "10.0.258"
                                                  << "10.0.1.2";
    // With two parts, the second fills the low 24 bits: 65537 = 65536 + 1, giving octets 1, 0, 1.
    QTest::newRow("two parts") << "10.65537"
                               << "10.1.0.1";
    // Tracing the value: 192·2^24 + 168·2^16 + 1·256 + 20 = 3232235796.
    QTest::newRow("one part") << "3232235796"
                              << "192.168.1.20";
    // Octal 010 is 8.
    QTest::newRow("leading zero is octal") << "010.1.2.3"
                                           << "8.1.2.3";
    // Hex 0x7f is 127.
    QTest::newRow("hex part") << "0x7f.0.0.1"
                              << "127.0.0.1";
    QTest::newRow("zero") << "0.0.0.0"
                          << "0.0.0.0";
    QTest::newRow("trailing space ends it") << "1.2.3.4 rest"
                                            << "1.2.3.4";
    // The all-ones text parses to the same value as kNone, so it cannot be told apart from a
    // failure.
    QTest::newRow("all ones") << "255.255.255.255"
                              << "none";
    QTest::newRow("letters") << "abc"
                             << "none";
    QTest::newRow("empty") << ""
                           << "none";
    QTest::newRow("octet too big") << "256.1.1.1"
                                   << "none";
    QTest::newRow("five parts") << "1.2.3.4.5"
                                << "none";
    QTest::newRow("empty part") << "1..3.4"
                                << "none";
    QTest::newRow("trailing point") << "1.2.3.4."
                                    << "none";
    // The leading zero makes the part octal, and 8 is not an octal digit.
    QTest::newRow("bad octal digit") << "08.1.1.1"
                                     << "none";
    QTest::newRow("trailing garbage") << "1.2.3.4x"
                                      << "none";
    QTest::newRow("leading space") << " 1.2.3.4"
                                   << "none";
    QTest::newRow("sign") << "-1.2.3.4"
                          << "none";
    // 4294967296 is 2^32, one more than a 32-bit value can hold.
    QTest::newRow("over 32 bits") << "4294967296"
                                  << "none";
}

// Rows marked "none" compare the raw value with kNone. Other rows compare the formatted text, so
// the expected value can be written dotted.
void TestIpv4::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const quint32 value = ipv4::parse(text.toStdString());
    if (expected == u"none")
        QCOMPARE(value, ipv4::kNone);
    else
        QCOMPARE(QString::fromStdString(ipv4::format(value)), expected);
}

// The strict parser: exactly four decimal parts of at most three digits, each up to 255, with
// nothing before or after.
void TestIpv4::parseTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "refused": no address

    QTest::newRow("plain") << "192.168.1.20" << "192.168.1.20";
    QTest::newRow("zeros and 255") << "0.0.0.0" << "0.0.0.0";
    QTest::newRow("broadcast text") << "255.255.255.255" << "255.255.255.255";
    // Unlike parse, leading zeros here do not mean octal.
    QTest::newRow("leading zeros are decimal") << "010.001.002.003" << "10.1.2.3";
    QTest::newRow("three parts") << "192.168.1" << "refused";
    QTest::newRow("two parts") << "127.1" << "refused";
    // This row parses under parse as a single 32-bit value, but the strict parser refuses it.
    QTest::newRow("one number") << "3232235777" << "refused";
    QTest::newRow("five parts") << "1.2.3.4.5" << "refused";
    QTest::newRow("trailing text") << "1.2.3.4 junk" << "refused";
    QTest::newRow("trailing space") << "1.2.3.4 " << "refused";
    QTest::newRow("leading space") << " 1.2.3.4" << "refused";
    QTest::newRow("trailing dot") << "1.2.3.4." << "refused";
    QTest::newRow("empty part") << "1..3.4" << "refused";
    QTest::newRow("256") << "1.2.3.256" << "refused";
    // Four digits are refused even when the value is small.
    QTest::newRow("four digits") << "0001.2.3.4" << "refused";
    QTest::newRow("hexadecimal") << "0xC0.168.1.1" << "refused";
    QTest::newRow("sign") << "+1.2.3.4" << "refused";
    QTest::newRow("empty") << "" << "refused";
    QTest::newRow("letters") << "abc" << "refused";
}

void TestIpv4::parseTyped()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<quint32> value = ipv4::parseTyped(text.toStdString());
    if (expected == u"refused")
        QVERIFY2(!value, qPrintable(QString::fromStdString(ipv4::format(value.value_or(0)))));
    else
        QCOMPARE(QString::fromStdString(ipv4::format(value.value())), expected);
}

void TestIpv4::formatRoundTrip()
{
    // Network byte order: the first octet sits in the lowest-addressed byte.
    const quint32 value = ipv4::parse("192.168.1.20");
    // Reading the value's own bytes shows the first octet at the lowest address and the last at
    // the highest.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    QCOMPARE(int(bytes[0]), 192);
    QCOMPARE(int(bytes[3]), 20);
    // Octet index 0 is the first dotted part, whatever the host's byte order.
    QCOMPARE(ipv4::octet(value, 0), quint8(192));
    QCOMPARE(ipv4::octet(value, 3), quint8(20));
    // fromOctets builds the same stored value that parse returns.
    QCOMPARE(ipv4::fromOctets(192, 168, 1, 20), value);
    QCOMPARE(QString::fromStdString(ipv4::format(ipv4::kNone)), QStringLiteral("255.255.255.255"));
}

// No application object is created: these tests use neither events nor the network.
QTEST_APPLESS_MAIN(TestIpv4)
#include "tst_ipv4.moc"
