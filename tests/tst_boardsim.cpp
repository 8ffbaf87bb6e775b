#include "comm/UdpSocket.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/Protocol.h"
#include "sim/BoardSimulator.h"
#include "support/NetworkSetup.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <array>

using namespace krv;
using namespace krv::sim;

namespace {

// One datagram the test socket received, with the sender's IPv4 address as a number, compared
// against ipv4::parse results.
struct Received
{
    QByteArray bytes;
    quint32 sender = 0;
};

// Everything that reaches `socket` within `windowMs`.
QList<Received> collect(UdpSocket& socket, int windowMs)
{
    QList<Received> replies;
    QElapsedTimer timer;
    timer.start();
    // Runs for the whole window even when replies come early, so a late extra reply, such as a
    // duplicate, is still counted.
    while (timer.elapsed() < windowMs) {
        // The wait takes microseconds: the remaining milliseconds times 1000, at least 1 ms. A
        // timeout only re-checks the window.
        if (!socket.waitForDatagram(qMax<qint64>(1, windowMs - timer.elapsed()) * 1000))
            continue;
        QByteArray buffer(2048, '\0');
        UdpSocket::Endpoint sender;
        const int length = socket.receiveFrom(buffer.data(), int(buffer.size()), &sender);
        // Receives of zero or negative length are not recorded.
        if (length > 0)
            replies.append({buffer.left(length), sender.address});
    }
    return replies;
}

// Sets only address and model; every other field keeps BoardSetup's default.
BoardSetup zeltaAt(const char* address, quint16 model = 0xA410)
{
    BoardSetup setup;
    setup.address = address;
    setup.model = model;
    return setup;
}

} // namespace

class TestBoardSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void commandLineBoardAnswersIdentify_data();
    void commandLineBoardAnswersIdentify();
    void commandLineRejectsBadBoards_data();
    void commandLineRejectsBadBoards();
    void broadcastReachesEveryBoardUnicastOnlyOne();
    void recordsEveryDatagram();
    void faults_data();
    void faults();
    void dropsAFixedNumberOfRequests();
    void delaysReplies();
    void fpgaChecks_data();
    void fpgaChecks();
    void rebootNeedsItsKey();
};

void TestBoardSim::commandLineBoardAnswersIdentify_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("bootLoader");

    // Each row gives the --board spec kind:address[:model[:mode]] and the port and model that the
    // program's first output line must name; the gateway row gives neither model nor mode and its
    // expected port is 62100.
    QTest::newRow("zelta") << "zelta:127.0.0.2:A410:fw" << 62095 << "A410" << false;
    QTest::newRow("gateway") << "gateway:127.0.0.3" << 62100 << "F932" << false;
    QTest::newRow("generic in boot loader") << "generic:127.0.0.4:B123:bl" << 62095 << "B123" << true;
}

void TestBoardSim::commandLineBoardAnswersIdentify()
{
    QFETCH(QString, board);
    QFETCH(int, port);
    QFETCH(QString, model);
    QFETCH(bool, bootLoader);

    QProcess simulator;
    simulator.start(QStringLiteral(KRV_BOARD_SIM_PATH), {QStringLiteral("--board"), board});
    QVERIFY2(simulator.waitForStarted(), qPrintable(simulator.errorString()));
    // A line may already be buffered when waitForReadyRead returns false, so canReadLine also
    // passes; the loop below then waits for a whole line.
    QVERIFY(simulator.waitForReadyRead(5000) || simulator.canReadLine());
    while (!simulator.canReadLine())
        QVERIFY(simulator.waitForReadyRead(5000));
    const QString line = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    QVERIFY2(line.contains(model) && line.contains(QString::number(port)), qPrintable(line));

    UdpSocket pc("127.0.0.1", 0);
    QVERIFY(pc.enableBroadcast());
    const QByteArray request = identify::request();
    // The request is broadcast to the port that the row expects, so the program must answer a
    // broadcast.
    QVERIFY(pc.sendTo(request.constData(), int(request.size()), quint16(port), pc.broadcastAddress()));
    QVERIFY(pc.waitForDatagram(3'000'000));
    char reply[64] = {};
    QCOMPARE(pc.receive(reply, sizeof reply), identify::kReplySize);

    const protocol::PacketView view(reply, identify::kReplySize);
    QCOMPARE(view.magic(), protocol::kPacketMagic);
    // 0x40009091 is the code that every successful identify reply in this file is compared with;
    // the error reply row expects 0x60009091 instead.
    QCOMPARE(view.code(), 0x40009091u);
    const DeviceRecord record = identify::toRecord(identify::decode(view), "127.0.0.1");
    QCOMPARE(QString::fromStdString(record.ipAddress), board.section(u':', 1, 1));
    QCOMPARE(QString::fromStdString(record.hardware), model);
    // Rows with the bl mode expect "BL", the others "FW".
    QCOMPARE(record.mode, std::string(bootLoader ? "BL" : "FW"));

    // After terminate() the program must end with NormalExit and code 0, so it has to handle the
    // stop request and exit by itself.
    simulator.terminate();
    QVERIFY(simulator.waitForFinished(5000));
    QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.exitCode(), 0);
}

void TestBoardSim::commandLineRejectsBadBoards_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    // Malformed specs must exit with 2: missing, unknown kind, an address with three parts, a
    // three-digit model, an unknown mode.
    QTest::newRow("no board") << QStringList{} << 2;
    QTest::newRow("unknown kind") << QStringList{QStringLiteral("--board"), QStringLiteral("toaster:127.0.0.2")} << 2;
    QTest::newRow("bad address") << QStringList{QStringLiteral("--board"), QStringLiteral("zelta:127.0.2")} << 2;
    QTest::newRow("bad model") << QStringList{QStringLiteral("--board"), QStringLiteral("zelta:127.0.0.2:A41")} << 2;
    QTest::newRow("bad mode") << QStringList{QStringLiteral("--board"), QStringLiteral("zelta:127.0.0.2:A410:xx")} << 2;
    // A well-formed address that the machine does not have must exit with 1 instead.
    QTest::newRow("address not on this machine")
        << QStringList{QStringLiteral("--board"), QStringLiteral("zelta:192.0.2.7")} << 1;
}

void TestBoardSim::commandLineRejectsBadBoards()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QProcess simulator;
    simulator.start(QStringLiteral(KRV_BOARD_SIM_PATH), arguments);
    QVERIFY(simulator.waitForFinished(5000));
    QCOMPARE(simulator.exitCode(), exitCode);
    // Each rejection must also print its reason to standard error.
    QVERIFY(!simulator.readAllStandardError().isEmpty());
}

void TestBoardSim::broadcastReachesEveryBoardUnicastOnlyOne()
{
    BoardSimulator simulator;
    SimulatedBoard* first = simulator.addBoard(zeltaAt("127.0.0.2"));
    SimulatedBoard* second = simulator.addBoard(zeltaAt("127.0.0.3", 0xC150));
    QString error;
    QVERIFY2(simulator.start(&error), qPrintable(error));

    UdpSocket pc("127.0.0.1", 0);
    QVERIFY(pc.enableBroadcast());
    const QByteArray request = identify::request();
    // One broadcast to the board port must reach both boards.
    QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, pc.broadcastAddress()));
    QList<Received> replies = collect(pc, 300);
    QCOMPARE(replies.size(), 2);
    // Compared as a set because the two replies may arrive in either order.
    QSet<quint32> senders{replies[0].sender, replies[1].sender};
    QCOMPARE(senders, (QSet<quint32>{ipv4::parse("127.0.0.2"), ipv4::parse("127.0.0.3")}));
    for (const Received& reply : std::as_const(replies))
        QCOMPARE(identify::decode(protocol::PacketView(reply.bytes)).address, reply.sender);

    QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, "127.0.0.3"));
    replies = collect(pc, 200);
    QCOMPARE(replies.size(), 1);
    // Only the second board was set up with model 0xC150, so this shows the unicast reached it
    // alone.
    QCOMPARE(identify::decode(protocol::PacketView(replies[0].bytes)).model, quint16(0xC150));

    // No board lives at .9: nobody answers, although the broadcast socket hears it.
    QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, "127.0.0.9"));
    QCOMPARE(collect(pc, 200).size(), 0);

    // The first board heard only the broadcast; the second heard the broadcast and its unicast;
    // neither counted the request to .9.
    QCOMPARE(first->receivedCount(), 1);
    QCOMPARE(second->receivedCount(), 2);
}

void TestBoardSim::recordsEveryDatagram()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaAt("127.0.0.2"));
    QVERIFY(simulator.start());

    UdpSocket pc("127.0.0.1", 0);
    QVERIFY(pc.enableBroadcast());
    const QByteArray request = identify::request();
    // Three bytes, which the board records but does not answer.
    const QByteArray noise("\x01\x02\x03", 3);
    // Carries the identify command under a magic other than kPacketMagic, so it counts as an
    // identify datagram yet gets no reply.
    const QByteArray foreignMagic = protocol::PacketWriter(12, 0x12345678, identify::kCommand).bytes();
    QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, pc.broadcastAddress()));
    // Broadcasts and requests to the board come in through different sockets: keep their order certain.
    QVERIFY(board->waitForReceived(1, 3000));
    QVERIFY(pc.sendTo(noise.constData(), int(noise.size()), protocol::kBoardPort, "127.0.0.2"));
    QVERIFY(pc.sendTo(foreignMagic.constData(), int(foreignMagic.size()), protocol::kBoardPort, "127.0.0.2"));
    QVERIFY(board->waitForReceived(3, 3000));

    const QList<ReceivedDatagram> received = board->received();
    QCOMPARE(received.size(), 3);
    QCOMPARE(received[0].bytes, request);
    QVERIFY(received[0].broadcast);
    QCOMPARE(received[0].senderAddress, ipv4::parse("127.0.0.1"));
    // pc was bound to port 0, so this compares against whatever port the system chose.
    QCOMPARE(received[0].senderPort, pc.localPort());
    QCOMPARE(received[1].bytes, noise);
    QVERIFY(!received[1].broadcast);
    // The request and foreignMagic carry the identify command; the noise does not.
    QCOMPARE(board->receivedCount(identify::kCommand), 2);
    // Only the well-formed request is answered.
    QCOMPARE(collect(pc, 200).size(), 1);
    // Clearing resets the record and its counts.
    board->clearReceived();
    QCOMPARE(board->receivedCount(), 0);
}

void TestBoardSim::faults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("onThisCommand");
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("length");
    QTest::addColumn<quint32>("magic");
    QTest::addColumn<quint32>("code");

    const quint32 good = protocol::kPacketMagic;
    // Nothing comes back, so length, magic and code are not checked.
    QTest::newRow("silence") << int(Fault::Kind::Drop) << true << 0 << 0 << 0u << 0u;
    // The fault targets 0x90CC (see faults()), so identify gets its normal 32-byte reply.
    QTest::newRow("fault for another command") << int(Fault::Kind::Drop) << false << 1 << 32 << good << 0x40009091u;
    QTest::newRow("wrong magic") << int(Fault::Kind::WrongMagic) << true << 1 << 32 << ~good << 0x40009091u;
    // Oversize makes the reply 40 bytes instead of 32.
    QTest::newRow("oversized") << int(Fault::Kind::Oversize) << true << 1 << 40 << good << 0x40009091u;
    // Duplicate sends the same reply twice; collect's full window catches the second.
    QTest::newRow("duplicate") << int(Fault::Kind::Duplicate) << true << 2 << 32 << good << 0x40009091u;
    // The error reply is 12 bytes, with the error code and, as its value, the fault's errorCode of
    // 113.
    QTest::newRow("error reply") << int(Fault::Kind::ErrorReply) << true << 1 << 12 << good << 0x60009091u;
}

void TestBoardSim::faults()
{
    QFETCH(int, kind);
    QFETCH(bool, onThisCommand);
    QFETCH(int, replies);
    QFETCH(int, length);
    QFETCH(quint32, magic);
    QFETCH(quint32, code);

    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaAt("127.0.0.2"));
    // Rows with onThisCommand false aim the fault at command 0x90CC, which this test never sends.
    board->addFault(
        {.kind = Fault::Kind(kind), .command = onThisCommand ? identify::kCommand : 0x90CCu, .errorCode = 113});
    QVERIFY(simulator.start());

    UdpSocket pc("127.0.0.1", 0);
    const QByteArray request = identify::request();
    QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, "127.0.0.2"));
    const QList<Received> received = collect(pc, 250);
    QCOMPARE(received.size(), replies);
    for (const Received& reply : received) {
        const protocol::PacketView view(reply.bytes);
        QCOMPARE(view.size(), length);
        QCOMPARE(view.magic(), magic);
        QCOMPARE(view.code(), code);
        // Only the error reply carries the fault's errorCode as its value.
        if (code == 0x60009091u)
            QCOMPARE(view.value(), 113u);
    }
    QCOMPARE(board->receivedCount(), 1); // faults never stop the recording
}

void TestBoardSim::dropsAFixedNumberOfRequests()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaAt("127.0.0.2"));
    // With count 2, only the first two requests are dropped; the board answers from the third on.
    board->addFault({.kind = Fault::Kind::Drop, .count = 2});
    QVERIFY(simulator.start());

    UdpSocket pc("127.0.0.1", 0);
    const QByteArray request = identify::request();
    QList<int> answered;
    for (int attempt = 0; attempt < 4; ++attempt) {
        QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, "127.0.0.2"));
        // Each attempt reads for a 150 ms window before the next request goes out.
        answered.append(int(collect(pc, 150).size()));
    }
    QCOMPARE(answered, (QList<int>{0, 0, 1, 1}));
}

void TestBoardSim::delaysReplies()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaAt("127.0.0.2"));
    // A 200 ms delay on every reply; the check below allows 5 ms of timer slack and sets no upper
    // bound.
    board->addFault({.kind = Fault::Kind::Delay, .delayMs = 200});
    QVERIFY(simulator.start());

    UdpSocket pc("127.0.0.1", 0);
    const QByteArray request = identify::request();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, "127.0.0.2"));
    QVERIFY(pc.waitForDatagram(3'000'000));
    QVERIFY2(timer.elapsed() >= 195, qPrintable(QString::number(timer.elapsed())));
}

void TestBoardSim::fpgaChecks_data()
{
    QTest::addColumn<bool>("bootLoader");
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QStringList>("answers"); // "ok <value>" or "error <code>", one per request

    const quint32 magic = protocol::kPacketMagic;
    // Block numbers start at 1; every data request carries 512 bytes of 'x' and the given count.
    const auto start = [magic](quint32 target, quint32 size) { return fpga::startRequest(magic, target, size); };
    const auto data = [magic](quint32 block, quint32 count) {
        return fpga::dataRequest(magic, block, count, QByteArray(512, 'x'));
    };
    const QByteArray finish = fpga::finishRequest(magic);

    // The firmware rejects an FPGA start; the other rows put the board in the boot loader.
    QTest::newRow("only in the boot loader")
        << false << QList<QByteArray>{start(fpga::kFastTarget, 10)} << QStringList{"error 100"};
    QTest::newRow("unknown target") << true << QList<QByteArray>{start(0x12345678, 10)} << QStringList{"error 110"};
    QTest::newRow("data before start") << true << QList<QByteArray>{data(1, 10)} << QStringList{"error 111"};
    // Block 2 right after the start is out of order, as is a block after the last (the next row).
    QTest::newRow("block out of order") << true << QList<QByteArray>{start(fpga::kFastTarget, 10), data(2, 10)}
                                        << QStringList{"ok 0", "error 112"};
    QTest::newRow("block after the last")
        << true << QList<QByteArray>{start(fpga::kFastTarget, 10), data(1, 10), data(2, 0)}
        << QStringList{"ok 0", "ok 0", "error 112"};
    // A count of 513 is more than one block holds, and a datagram cut to 100 bytes (the next row)
    // also gets 114.
    QTest::newRow("more than a block") << true << QList<QByteArray>{start(fpga::kFastTarget, 600), data(1, 513)}
                                       << QStringList{"ok 0", "error 114"};
    QTest::newRow("block cut short") << true << QList<QByteArray>{start(fpga::kFastTarget, 10), data(1, 10).left(100)}
                                     << QStringList{"ok 0", "error 114"};
    // 1024 announced bytes need two 512-byte blocks, so finishing after one is rejected.
    QTest::newRow("finish before the last block")
        << true << QList<QByteArray>{start(fpga::kFastTarget, 1024), data(1, 512), finish}
        << QStringList{"ok 0", "ok 0", "error 118"};
    // The sized slow target announces 600 bytes but gets 100, so finish reports 117.
    QTest::newRow("fewer bytes than announced")
        << true << QList<QByteArray>{start(fpga::kSlowTargetSized, 600), data(1, 100), finish}
        << QStringList{"ok 0", "ok 0", "error 117"};
    // With size 0 the finish is accepted, even twice, but it ends the transfer: a further block is
    // rejected as data before start.
    QTest::newRow("size unknown, done twice")
        << true << QList<QByteArray>{start(fpga::kSlowTarget, 0), data(1, 100), finish, finish, data(2, 0)}
        << QStringList{"ok 0", "ok 0", "ok 0", "ok 0", "error 111"};
}

void TestBoardSim::fpgaChecks()
{
    QFETCH(bool, bootLoader);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QStringList, answers);

    BoardSimulator simulator;
    BoardSetup setup = zeltaAt("127.0.0.2");
    setup.mode = bootLoader ? BoardMode::BootLoader : BoardMode::Firmware;
    simulator.addBoard(setup);
    QVERIFY(simulator.start());

    UdpSocket pc("127.0.0.1", 0);
    QStringList got;
    for (const QByteArray& request : requests) {
        QVERIFY(pc.sendTo(request.constData(), int(request.size()), protocol::kBoardPort, "127.0.0.2"));
        QVERIFY(pc.waitForDatagram(2'000'000));
        std::array<char, 64> reply{};
        const int length = pc.receive(reply.data(), int(reply.size()));
        // Every FPGA answer, success or error, is kAckSize bytes.
        QCOMPARE(length, protocol::kAckSize);
        const protocol::PacketView view(reply.data(), length);
        const quint32 command = protocol::PacketView(request).code();
        // The reply must carry the request's own success or error code; any other code fails here.
        QVERIFY(view.code() == protocol::successCode(command) || view.code() == protocol::errorCode(command));
        got.append(
            QStringLiteral("%1 %2")
                .arg(view.code() == protocol::successCode(command) ? QStringLiteral("ok") : QStringLiteral("error"))
                .arg(view.value()));
    }
    QCOMPARE(got, answers);
}

void TestBoardSim::rebootNeedsItsKey()
{
    BoardSimulator simulator;
    BoardSetup setup = zeltaAt("127.0.0.2");
    setup.mode = BoardMode::BootLoader;
    // The 60-second restart outlasts the test, so the board stays restarting to the end.
    setup.restartDelayMs = 60000;
    SimulatedBoard* board = simulator.addBoard(setup);
    QVERIFY(simulator.start());

    UdpSocket pc("127.0.0.1", 0);
    // A reboot command with 0 in place of the key must be ignored without a reply.
    const QByteArray keyless = bootloader::request(protocol::kPacketMagic, bootloader::kRebootCommand, 0);
    QVERIFY(pc.sendTo(keyless.constData(), int(keyless.size()), protocol::kBoardPort, "127.0.0.2"));
    QVERIFY(collect(pc, 150).isEmpty());
    QVERIFY(!board->restarting());

    // rebootRequest adds the key, so this one is acknowledged and starts the restart.
    const QByteArray reboot = bootloader::rebootRequest(protocol::kPacketMagic);
    QVERIFY(pc.sendTo(reboot.constData(), int(reboot.size()), protocol::kBoardPort, "127.0.0.2"));
    QCOMPARE(collect(pc, 150).size(), 1);
    QVERIFY(board->restarting());
    // Silent while it restarts.
    const QByteArray identifyRequest = identify::request();
    QVERIFY(pc.sendTo(identifyRequest.constData(), int(identifyRequest.size()), protocol::kBoardPort, "127.0.0.2"));
    QVERIFY(collect(pc, 150).isEmpty());
    // The restart has not finished, so the board is still in the boot loader.
    QCOMPARE(board->mode(), BoardMode::BootLoader);
}

QTEST_GUILESS_MAIN(TestBoardSim)
#include "tst_boardsim.moc"
