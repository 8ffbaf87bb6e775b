#include "comm/BoardLink.h"
#include "comm/UdpSocket.h"
#include "controllers/ReplyWaits.h"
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

// The reply wait with a whole reply's rule: its result, with the third word in `value`.
WaitResult waitForReply(BoardLink& link, quint32 command, int timeoutMs, quint32& value, QByteArray* bytes = nullptr)
{
    const Reply reply = link.await(command, ReplyRule::reply(timeoutMs));
    value = reply.value;
    if (bytes)
        *bytes = reply.bytes;
    return reply.result;
}

// The acknowledgement wait that tells the user of refusals and (unless quiet) of silence.
WaitResult waitForAck(BoardLink& link, quint32 command, int timeoutMs, quint32& value, bool quiet)
{
    const Reply reply = awaitAcknowledgement(link, command, timeoutMs, quiet ? Silence::Quiet : Silence::Tell);
    value = reply.value;
    return reply.result;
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
    void stopEndsOnlyTheWaitsThatMayStop();
    void onlyTheBoardsCommandPortAnswers();
};

void TestWaits::replyFillsTheBufferFromItsFirstByte()
{
    Exchange exchange;
    QVERIFY(exchange.started);
    exchange.send(identify::request(), 1);
    QByteArray buffer;
    quint32 value = 1;
    QCOMPARE(waitForReply(exchange.link, identify::kCommand, 1000, value, &buffer), WaitResult::Success);
    const protocol::PacketView reply(buffer);
    QCOMPARE(reply.magic(), protocol::kPacketMagic);
    QCOMPARE(reply.code(), 0x40009091u);
    QCOMPARE(value, reply.value());
    QCOMPARE(value, 0x0200007Fu); // 127.0.0.2 as it travels
    // The reply is the whole 32-byte datagram; past its end a view reads zero.
    QCOMPARE(buffer.size(), 32);
    QCOMPARE(reply.word(32), 0u);

    // A rule with a 12-byte area takes the header and the first word only, when it may cut.
    exchange.send(identify::request(), 2);
    ReplyRule small = ReplyRule::reply(1000);
    small.receiveBytes = 12;
    small.cutLonger = true;
    const Reply cut = exchange.link.await(identify::kCommand, small);
    QCOMPARE(cut.result, WaitResult::Success);
    QCOMPARE(cut.bytes.size(), 12);
}

void TestWaits::wrongMagicIgnoredByReplyAcceptedByAck()
{
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::WrongMagic}});
    QVERIFY(exchange.started);

    exchange.send(identify::request(), 1);
    quint32 value = 0;
    QCOMPARE(waitForReply(exchange.link, identify::kCommand, 100, value), WaitResult::TimedOut);
    QCOMPARE(value, 0u);

    exchange.send(setAddressRequest(), 2);
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 1000, value, false), WaitResult::Success);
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
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 1000, value, false), WaitResult::ErrorReply);
    QCOMPARE(value, errorCode);
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.messages()[0].kind, UserDialogs::Kind::Warning);
    QCOMPARE(dialogs.messages()[0].title, QString());
    QCOMPARE(dialogs.messages()[0].text, warning);
    QCOMPARE(dialogs.messages()[0].buttons, UserDialogs::Buttons(UserDialogs::Ok));

    // The reply wait reports the same error silently, with the whole reply in the buffer.
    dialogs.clear();
    exchange.send(identify::request(), 2);
    const Reply refused = exchange.link.await(identify::kCommand, ReplyRule::reply(1000));
    QCOMPARE(refused.result, WaitResult::ErrorReply);
    QCOMPARE(refused.value, errorCode);
    QCOMPARE(protocol::PacketView(refused.bytes).code(), 0x60009091u);
    QVERIFY(dialogs.messages().isEmpty());
}

void TestWaits::acknowledgementMustBeTwelveBytes()
{
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::Oversize, .extraBytes = 1}});
    QVERIFY(exchange.started);
    exchange.send(setAddressRequest(), 1);
    quint32 value = 0;
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 150, value, false), WaitResult::TimedOut);
    QCOMPARE(dialogs.messageTexts(), QStringList{kNoResponse});
}

void TestWaits::quietTimeOutIsSilentButErrorsStillWarn()
{
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::Drop, .count = 1}, {.kind = Fault::Kind::ErrorReply, .errorCode = 112}});
    QVERIFY(exchange.started);
    quint32 value = 0;

    exchange.send(setAddressRequest(), 1); // dropped
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 100, value, true), WaitResult::TimedOut);
    QVERIFY(dialogs.messages().isEmpty());

    exchange.send(setAddressRequest(), 2); // answered with an error
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 1000, value, true), WaitResult::ErrorReply);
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

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(waitForReply(exchange.link, identify::kCommand, 0, value), WaitResult::TimedOut);
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 0, value, true), WaitResult::TimedOut);
    QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));

    // A reply already waiting is still taken by the first poll.
    exchange.send(identify::request(), 1); // dropped
    exchange.send(identify::request(), 2);
    QVERIFY(exchange.link.waitForDatagram(2'000'000));
    QCOMPARE(waitForReply(exchange.link, identify::kCommand, 0, value), WaitResult::Success);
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
    const Reply identified = exchange.link.await(identify::kCommand, ReplyRule::reply(1000));
    QCOMPARE(identified.result, WaitResult::Success);
    QCOMPARE(protocol::PacketView(identified.bytes).code(), 0x40009091u);

    // And the acknowledgement wait skips the acknowledgement of another command.
    exchange.board->addFault({.kind = Fault::Kind::Replace,
                              .command = identify::kCommand,
                              .reply = protocol::acknowledgement(protocol::kPacketMagic, 0x90A4)});
    exchange.send(identify::request(), 3);
    exchange.send(setAddressRequest(), 4);
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 1000, value, false), WaitResult::Success);
    QVERIFY(dialogs.messages().isEmpty());
}

void TestWaits::stopEndsOnlyTheWaitsThatMayStop()
{
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::Drop, .count = 2}});
    QVERIFY(exchange.started);
    exchange.link.requestStop();

    // A wait that may stop ends at once, before it would time out, and tells the user nothing.
    exchange.send(setAddressRequest(), 1); // dropped
    QElapsedTimer timer;
    timer.start();
    const Reply stopped = awaitAcknowledgement(exchange.link, ipassign::kCommand, 5000, Silence::Tell, true);
    QCOMPARE(stopped.result, WaitResult::Stopped);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(dialogs.messages().isEmpty());

    // Any other wait runs its course: the request concerns the operation's blocks only.
    exchange.send(setAddressRequest(), 2); // dropped
    quint32 value = 0;
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 100, value, true), WaitResult::TimedOut);

    // Cleared, the request no longer ends a wait that may stop.
    exchange.link.clearStopRequest();
    exchange.send(setAddressRequest(), 3);
    QCOMPARE(awaitAcknowledgement(exchange.link, ipassign::kCommand, 1000, Silence::Tell, true).result,
             WaitResult::Success);
}

void TestWaits::onlyTheBoardsCommandPortAnswers()
{
    // Another program on the board's own address, on another port, acknowledges whatever the link sends: it
    // is not the board, so it cannot end a wait, let alone make it a success.
    ScriptedDialogs dialogs;
    Exchange exchange({{.kind = Fault::Kind::Drop, .count = 1}});
    QVERIFY(exchange.started);
    UdpSocket impostor("127.0.0.2", 0);
    QVERIFY(impostor.localPort() != protocol::kBoardPort);
    const QByteArray ack = protocol::acknowledgement(protocol::kPacketMagic, ipassign::kCommand);
    auto impostorAcknowledges = [&] {
        QVERIFY(impostor.sendTo(ack.constData(), int(ack.size()), exchange.link.localPort(), "127.0.0.1"));
    };

    exchange.send(setAddressRequest(), 1); // dropped by the board
    impostorAcknowledges();
    quint32 value = 0;
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 300, value, true), WaitResult::TimedOut);

    // The board's own answer, from its command port, still counts, with the impostor's ahead of it.
    impostorAcknowledges();
    exchange.send(setAddressRequest(), 2);
    QCOMPARE(waitForAck(exchange.link, ipassign::kCommand, 1000, value, true), WaitResult::Success);
    QVERIFY(dialogs.messages().isEmpty());
}

QTEST_GUILESS_MAIN(TestWaits)
#include "tst_waits.moc"
