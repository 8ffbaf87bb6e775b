#include "comm/BoardLink.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/Protocol.h"
#include "seams/Clock.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QElapsedTimer>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

const QString kNoResponse = QStringLiteral("No Response from Device. Please try again");

// The reply waits run against a simulated board: the test sends each request through a link of its own and
// waits on it, exactly as a driver does with its controller's link.
struct Exchange
{
    explicit Exchange(const QList<Fault>& faults = {})
    {
        board = simulator.addBoard(zeltaBoard("127.0.0.2"));
        for (const Fault& fault : faults)
            board->addFault(fault);
        started = simulator.start();
    }

    void send(const QByteArray& request, int expectedReceived)
    {
        link.send(request);
        // Let the board take it (and answer) before the wait starts polling.
        board->waitForReceived(expectedReceived, 2000);
    }

    BoardSimulator simulator;
    SimulatedBoard* board = nullptr;
    bool started = false;
    BoardLink link{"127.0.0.1", ipv4::parse("127.0.0.2"), protocol::kBoardPort, protocol::kPacketMagic};
};

QByteArray setAddressRequest()
{
    return ipassign::request(protocol::kPacketMagic, 0x5F01A8C0);
}

} // namespace

class TestWaits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void replyFillsTheBufferFromItsFirstByte();
    void wrongMagicIgnoredByReplyAcceptedByAck();
    void errorReplies_data();
    void errorReplies();
    void acknowledgementMustBeTwelveBytes();
    void quietTimeOutIsSilentButErrorsStillWarn();
    void zeroTimeOut();
    void repliesForOtherCommandsAreSkipped();
};

void TestWaits::replyFillsTheBufferFromItsFirstByte()
{
    Exchange exchange;
    QVERIFY(exchange.started);
    exchange.send(identify::request(), 1);
    QByteArray buffer(40, '\x55');
    quint32 value = 1;
    QCOMPARE(exchange.link.waitForReply(identify::kCommand, 1000, value, buffer.data(), 40), 0);
    const protocol::PacketView reply(buffer);
    QCOMPARE(reply.magic(), protocol::kPacketMagic);
    QCOMPARE(reply.code(), 0x40009091u);
    QCOMPARE(value, reply.value());
    QCOMPARE(value, 0x0200007Fu); // 127.0.0.2 as it travels
    // Past the end of the 32-byte reply the buffer reads as zero.
    QCOMPARE(buffer.mid(32), QByteArray(8, '\0'));

    // A 12-byte buffer takes the header and the first word only.
    exchange.send(identify::request(), 2);
    QByteArray small(16, '\x55');
    QCOMPARE(exchange.link.waitForReply(identify::kCommand, 1000, value, small.data(), 12), 0);
    QCOMPARE(small.mid(12), QByteArray(4, '\x55'));
}

void TestWaits::wrongMagicIgnoredByReplyAcceptedByAck()
{
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::WrongMagic}});
    QVERIFY(exchange.started);

    exchange.send(identify::request(), 1);
    char buffer[32];
    quint32 value = 0;
    QCOMPARE(exchange.link.waitForReply(identify::kCommand, 100, value, buffer, 32), -2);
    QCOMPARE(value, 0u);

    exchange.send(setAddressRequest(), 2);
    QCOMPARE(exchange.link.waitForAck(ipassign::kCommand, 1000, value, false), 0);
    QVERIFY(dialogs.messages().isEmpty());
}

void TestWaits::errorReplies_data()
{
    QTest::addColumn<quint32>("errorCode");
    QTest::addColumn<QString>("warning");

    QTest::newRow("all ones is -1") << 0xFFFFFFFFu << "Error with response! Code=-1";
    QTest::newRow("plain") << 116u << "Error with response! Code=116";
    QTest::newRow("top bit set") << 0x80000071u << "Error with response! Code=-2147483535";
}

void TestWaits::errorReplies()
{
    QFETCH(quint32, errorCode);
    QFETCH(QString, warning);

    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::ErrorReply, .errorCode = errorCode}});
    QVERIFY(exchange.started);

    exchange.send(setAddressRequest(), 1);
    quint32 value = 0;
    QCOMPARE(exchange.link.waitForAck(ipassign::kCommand, 1000, value, false), -1);
    QCOMPARE(value, errorCode);
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.messages()[0].kind, UserDialogs::Kind::Warning);
    QCOMPARE(dialogs.messages()[0].title, QString());
    QCOMPARE(dialogs.messages()[0].text, warning);
    QCOMPARE(dialogs.messages()[0].buttons, UserDialogs::Buttons(UserDialogs::Ok));

    // The reply wait reports the same error silently, with the whole reply in the buffer.
    dialogs.clear();
    exchange.send(identify::request(), 2);
    char buffer[12];
    QCOMPARE(exchange.link.waitForReply(identify::kCommand, 1000, value, buffer, 12), -1);
    QCOMPARE(value, errorCode);
    QCOMPARE(protocol::PacketView(buffer, 12).code(), 0x60009091u);
    QVERIFY(dialogs.messages().isEmpty());
}

void TestWaits::acknowledgementMustBeTwelveBytes()
{
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::Oversize, .extraBytes = 1}});
    QVERIFY(exchange.started);
    exchange.send(setAddressRequest(), 1);
    quint32 value = 0;
    QCOMPARE(exchange.link.waitForAck(ipassign::kCommand, 150, value, false), -2);
    QCOMPARE(dialogs.messageTexts(), QStringList{kNoResponse});
}

void TestWaits::quietTimeOutIsSilentButErrorsStillWarn()
{
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::Drop, .count = 1}, {.kind = Fault::Kind::ErrorReply, .errorCode = 112}});
    QVERIFY(exchange.started);
    quint32 value = 0;

    exchange.send(setAddressRequest(), 1); // dropped
    QCOMPARE(exchange.link.waitForAck(ipassign::kCommand, 100, value, true), -2);
    QVERIFY(dialogs.messages().isEmpty());

    exchange.send(setAddressRequest(), 2); // answered with an error
    QCOMPARE(exchange.link.waitForAck(ipassign::kCommand, 1000, value, true), -1);
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Error with response! Code=112")});
}

void TestWaits::zeroTimeOut()
{
    ScriptedDialogs dialogs;
    ScaledClock slow(0.1); // a pause would take ten times as long: a zero time-out must not pause at all
    const ClockOverride installed(slow);
    Exchange exchange({{.kind = Fault::Kind::Drop, .count = 1}});
    QVERIFY(exchange.started);
    quint32 value = 0;
    char buffer[32];

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(exchange.link.waitForReply(identify::kCommand, 0, value, buffer, 32), -2);
    QCOMPARE(exchange.link.waitForAck(ipassign::kCommand, 0, value, true), -2);
    QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));

    // A reply already waiting is still taken by the first poll.
    exchange.send(identify::request(), 1); // dropped
    exchange.send(identify::request(), 2);
    QVERIFY(exchange.link.waitForDatagram(2'000'000));
    QCOMPARE(exchange.link.waitForReply(identify::kCommand, 0, value, buffer, 32), 0);
}

void TestWaits::repliesForOtherCommandsAreSkipped()
{
    ScriptedDialogs dialogs;
    Exchange exchange;
    QVERIFY(exchange.started);
    quint32 value = 0;

    // The acknowledgement of the set-address command arrives first; the identify wait skips it.
    exchange.send(setAddressRequest(), 1);
    exchange.send(identify::request(), 2);
    char buffer[32];
    QCOMPARE(exchange.link.waitForReply(identify::kCommand, 1000, value, buffer, 32), 0);
    QCOMPARE(protocol::PacketView(buffer, 32).code(), 0x40009091u);

    // And the acknowledgement wait skips the acknowledgement of another command.
    exchange.board->addFault({.kind = Fault::Kind::Replace,
                              .command = identify::kCommand,
                              .reply = protocol::acknowledgement(protocol::kPacketMagic, 0x90A4)});
    exchange.send(identify::request(), 3);
    exchange.send(setAddressRequest(), 4);
    QCOMPARE(exchange.link.waitForAck(ipassign::kCommand, 1000, value, false), 0);
    QVERIFY(dialogs.messages().isEmpty());
}

QTEST_GUILESS_MAIN(TestWaits)
#include "tst_waits.moc"
