#include "comm/UdpSocket.h"
#include "controllers/Discovery.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "protocol/Ipv4.h"
#include "services/BoardScan.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Protocol.h"
#include "seams/Clock.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"
#include "support/VirtualClock.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

QStringList addresses(const QList<DeviceRecord>& records)
{
    QStringList list;
    for (const DeviceRecord& record : records)
        list.append(QString::fromStdString(record.ipAddress + "@" + record.adapterIp));
    return list;
}

QList<DeviceRecord> scanZelta(QString* error = nullptr)
{
    QList<DeviceRecord> records{DeviceRecord{}}; // discovery empties what it is given
    QString errorText = QStringLiteral("stale");
    ZELTA::discoverDevices(records, errorText);
    if (error)
        *error = errorText;
    return records;
}

QList<DeviceRecord> scanGateways()
{
    QList<DeviceRecord> records;
    QString errorText;
    MERIDIANIX::discoverDevices(records, errorText);
    return records;
}

// Sends identify answers to the scanning socket from a thread of its own while a scan runs, as a hostile or
// broken host would. It learns the scanning socket's port from the request the real board `listener`
// received. Forged: every `intervalMs`, answers from other ports (0.0.0.0 in the answer, another address, a
// copy of the real board's answer) and a short one. New boards: every `intervalMs`, a full answer from one
// more address on the boards' own port, each a board never heard before.
class AnswerFlood
{
public:
    enum class Kind { Forged, NewBoards };

    AnswerFlood(Kind kind, const SimulatedBoard& listener, int intervalMs)
        : m_kind(kind), m_listener(listener), m_intervalMs(intervalMs)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~AnswerFlood()
    {
        m_running.store(false);
        m_thread.join();
    }
    int sent() const { return m_sent.load(); }

private:
    void run()
    {
        UdpSocket fromAdapter("127.0.0.1", 0);
        UdpSocket fromElsewhere("127.0.0.77", 0);
        std::vector<std::unique_ptr<UdpSocket>> boards;
        const quint16 boardPort = m_listener.port();
        QElapsedTimer timer;
        timer.start();
        for (int round = 0; m_running.load(); ++round) {
            const QList<ReceivedDatagram> requests = m_listener.received();
            if (!requests.isEmpty()) {
                const quint16 scanPort = requests.last().senderPort;
                auto send = [&](UdpSocket& socket, const QByteArray& datagram) {
                    if (socket.sendTo(datagram.constData(), int(datagram.size()), scanPort, "127.0.0.1"))
                        m_sent.fetch_add(1);
                };
                if (m_kind == Kind::Forged) {
                    send(fromAdapter, identify::encode({.address = 0, .model = 0xBAD0}));
                    send(fromElsewhere, identify::encode({.address = ipv4::parse("127.0.0.77"), .model = 0xBAD1}));
                    send(fromElsewhere, identify::encode({.address = m_listener.address(), .model = 0xBAD2}));
                    send(fromElsewhere, identify::encode({.address = 0, .model = 0xBAD3}).left(12));
                } else {
                    const std::string address = QStringLiteral("127.0.1.%1").arg(boards.size() % 250 + 1).toStdString();
                    boards.push_back(std::make_unique<UdpSocket>(address, boardPort, UdpSocket::Binding::ShareAddress));
                    send(*boards.back(), identify::encode({.address = ipv4::parse(address), .model = 0xBAD4}));
                }
            }
            const qint64 due = qint64(round + 1) * m_intervalMs;
            while (m_running.load() && timer.elapsed() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Kind m_kind;
    const SimulatedBoard& m_listener;
    int m_intervalMs;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

QList<DeviceRecord> scanPort(quint16 port, const StopRequest& stop = {})
{
    QList<DeviceRecord> records;
    QString errorText;
    if (port == ZELTA::kPort)
        ZELTA::discoverDevices(records, errorText, stop);
    else
        MERIDIANIX::discoverDevices(records, errorText, stop);
    return records;
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void recordTexts_data();
    void recordTexts();
    void twoBoardsInTheOrderOfTheirReplies();
    void quietWindowRestartsWithEveryAnswer();
    void malformedAnswers_data();
    void malformedAnswers();
    void gatewayCountdown();
    void gatewayAcceptsLongerAnswers();
    void answerFloods_data();
    void answerFloods();
    void stopEndsTheScan_data();
    void stopEndsTheScan();
    void eachAdapterLastToFirst();
    void noAdapter();
};

void TestDiscovery::recordTexts_data()
{
    QTest::addColumn<quint16>("model");
    QTest::addColumn<quint16>("firmware");
    QTest::addColumn<quint16>("fpga");
    QTest::addColumn<quint16>("bootLoader");
    QTest::addColumn<QByteArray>("modeBytes");
    QTest::addColumn<QStringList>("texts"); // firmware, fpga, boot loader, hardware, mode

    QTest::newRow("boot loader mark") << quint16(0xA410) << quint16(0x0702) << quint16(0x0123) << quint16(0x0105)
                                      << QByteArray("\xAA\x55", 2) << QStringList{"7.02", "0123", "1.05", "A410", "BL"};
    QTest::newRow("mark reversed is firmware")
        << quint16(0xA410) << quint16(0x0702) << quint16(0x0123) << quint16(0x0105) << QByteArray("\x55\xAA", 2)
        << QStringList{"7.02", "0123", "1.05", "A410", "FW"};
    QTest::newRow("hex versions, small model")
        << quint16(0x00E4) << quint16(0x0A05) << quint16(0xBEEF) << quint16(0x1F0A) << QByteArray(2, '\0')
        << QStringList{"A.05", "BEEF", "1F.0A", "00E4", "FW"};
    QTest::newRow("zeros") << quint16(0) << quint16(0) << quint16(0) << quint16(0) << QByteArray(2, '\0')
                           << QStringList{"0.00", "0000", "0.00", "0000", "FW"};
}

void TestDiscovery::recordTexts()
{
    QFETCH(quint16, model);
    QFETCH(quint16, firmware);
    QFETCH(quint16, fpga);
    QFETCH(quint16, bootLoader);
    QFETCH(QByteArray, modeBytes);
    QFETCH(QStringList, texts);

    BoardSimulator simulator;
    BoardSetup setup = zeltaBoard("127.0.0.2", model);
    setup.firmwareVersion = firmware;
    setup.fpgaVersion = fpga;
    setup.bootLoaderVersion = bootLoader;
    setup.mac = {0x00, 0x0e, 0xc6, 0xab, 0x01, 0xff};
    setup.modeMark = std::array<quint8, 2>{quint8(modeBytes[0]), quint8(modeBytes[1])};
    simulator.addBoard(setup);
    KRV_START_SIMULATOR(simulator);

    QString error;
    const QList<DeviceRecord> records = scanZelta(&error);
    QCOMPARE(error, QString());
    QCOMPARE(records.size(), 1);
    const DeviceRecord& record = records[0];
    QCOMPARE(record.ipAddress, std::string("127.0.0.2"));
    QCOMPARE(record.serialNumber, std::string("000EC6AB01FF"));
    QCOMPARE(record.adapterIp, std::string("127.0.0.1"));
    const QStringList actual{QString::fromStdString(record.firmware), QString::fromStdString(record.fpga),
                             QString::fromStdString(record.bootLoader), QString::fromStdString(record.hardware),
                             QString::fromStdString(record.mode)};
    QCOMPARE(actual, texts);
    QCOMPARE(record.modeNumber, texts[4] == u"BL" ? 2 : 1);
}

void TestDiscovery::twoBoardsInTheOrderOfTheirReplies()
{
    BoardSimulator simulator;
    SimulatedBoard* slow = simulator.addBoard(zeltaBoard("127.0.0.2"));
    simulator.addBoard(zeltaBoard("127.0.0.3", 0xC150));
    slow->addFault({.kind = Fault::Kind::Delay, .delayMs = 40});
    KRV_START_SIMULATOR(simulator);
    QCOMPARE(addresses(scanZelta()), (QStringList{"127.0.0.3@127.0.0.1", "127.0.0.2@127.0.0.1"}));
    // A board that answers twice through one adapter is one row.
    slow->clearFaults();
    slow->addFault({.kind = Fault::Kind::Duplicate});
    QCOMPARE(addresses(scanZelta()), (QStringList{"127.0.0.2@127.0.0.1", "127.0.0.3@127.0.0.1"}));
}

void TestDiscovery::quietWindowRestartsWithEveryAnswer()
{
    // Each answer comes within 200 ms of the one before, the last one 450 ms after the request.
    BoardSimulator simulator;
    const QList<int> delays{150, 300, 450};
    for (int i = 0; i < delays.size(); ++i) {
        SimulatedBoard* board = simulator.addBoard(zeltaBoard(qPrintable(QStringLiteral("127.0.0.%1").arg(i + 2))));
        board->addFault({.kind = Fault::Kind::Delay, .delayMs = delays[i]});
    }
    SimulatedBoard* late = simulator.addBoard(zeltaBoard("127.0.0.9"));
    late->addFault({.kind = Fault::Kind::Delay, .delayMs = 1200}); // far beyond the window
    KRV_START_SIMULATOR(simulator);
    QCOMPARE(addresses(scanZelta()),
             (QStringList{"127.0.0.2@127.0.0.1", "127.0.0.3@127.0.0.1", "127.0.0.4@127.0.0.1"}));
}

void TestDiscovery::malformedAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("records");

    const QByteArray full = identify::encode({.address = 0x0200007F, .model = 0xA410});
    QTest::newRow("wrong magic still counts") << protocol::PacketWriter(32, 0x12345678, 0x40009091).bytes() << 1;
    QTest::newRow("short, with the reply code, is no board") << full.left(12) << 0;
    QTest::newRow("one byte short is no board") << full.left(31) << 0;
    QTest::newRow("too short for a reply code") << full.left(6) << 0;
    QTest::newRow("another command") << protocol::acknowledgement(protocol::kPacketMagic, 0x90CC) << 0;
    QTest::newRow("error reply") << protocol::errorReply(protocol::kPacketMagic, 0x9091, 113) << 0;
    QTest::newRow("longer than a reply") << full + QByteArray(8, '\0') << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestDiscovery::malformedAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, records);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    board->addFault({.kind = Fault::Kind::Replace, .reply = answer});
    KRV_START_SIMULATOR(simulator);
    const QList<DeviceRecord> found = scanZelta();
    QCOMPARE(found.size(), records);
}

void TestDiscovery::answerFloods_data()
{
    QTest::addColumn<quint16>("port");
    QTest::addColumn<int>("flood"); // AnswerFlood::Kind
    QTest::addColumn<int>("intervalMs");

    // Forged answers keep coming faster than either listener gives up on silence.
    QTest::newRow("zelta, forged") << ZELTA::kPort << int(AnswerFlood::Kind::Forged) << 5;
    QTest::newRow("gateway, forged") << MERIDIANIX::kPort << int(AnswerFlood::Kind::Forged) << 2;
    // A new board within every listening window: only the bound on the listening ends it.
    QTest::newRow("zelta, new boards without end") << ZELTA::kPort << int(AnswerFlood::Kind::NewBoards) << 100;
    QTest::newRow("gateway, new boards without end") << MERIDIANIX::kPort << int(AnswerFlood::Kind::NewBoards) << 10;
}

void TestDiscovery::answerFloods()
{
    QFETCH(quint16, port);
    QFETCH(int, flood);
    QFETCH(int, intervalMs);
    const bool forged = flood == int(AnswerFlood::Kind::Forged);

    BoardSimulator simulator;
    const bool gateways = port == MERIDIANIX::kPort;
    SimulatedBoard* first = simulator.addBoard(gateways ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"));
    SimulatedBoard* twice = simulator.addBoard(gateways ? gatewayBoard("127.0.0.3") : zeltaBoard("127.0.0.3"));
    twice->addFault({.kind = Fault::Kind::Duplicate});
    KRV_START_SIMULATOR(simulator);

    const AnswerFlood answers(AnswerFlood::Kind(flood), *first, intervalMs);
    QElapsedTimer scanTime;
    scanTime.start();
    const QList<DeviceRecord> records = scanPort(port);
    const qint64 elapsedMs = scanTime.elapsed();
    QVERIFY(answers.sent() > 0);

    const QStringList found = addresses(records);
    QCOMPARE(found.mid(0, 2), (QStringList{"127.0.0.2@127.0.0.1", "127.0.0.3@127.0.0.1"}));
    if (forged) {
        // Only the real boards, once each; the forged answers neither count nor hold the scan open.
        QCOMPARE(found.size(), 2);
        QVERIFY2(elapsedMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));
    } else {
        // Every new board counts, once, until the listening's bound.
        QVERIFY(found.size() > 5);
        QCOMPARE(QSet<QString>(found.cbegin(), found.cend()).size(), found.size());
        QVERIFY2(elapsedMs >= kMaxListeningMs - 50 && elapsedMs < kMaxListeningMs + 800,
                 qPrintable(QStringLiteral("%1 ms").arg(elapsedMs)));
    }
}

void TestDiscovery::stopEndsTheScan_data()
{
    QTest::addColumn<quint16>("port");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("zelta") << ZELTA::kPort << 100;
    QTest::newRow("gateway") << MERIDIANIX::kPort << 10;
}

void TestDiscovery::stopEndsTheScan()
{
    // New boards keep the scan listening; a stop request from another thread ends it at once, with the
    // boards found so far, and the gateway scan after the ZELTA one is not started.
    QFETCH(quint16, port);
    QFETCH(int, intervalMs);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(port == MERIDIANIX::kPort ? gatewayBoard("127.0.0.2")
                                                                          : zeltaBoard("127.0.0.2"));
    SimulatedBoard* gateway = port == ZELTA::kPort ? simulator.addBoard(gatewayBoard("127.0.0.9")) : nullptr;
    KRV_START_SIMULATOR(simulator);
    const AnswerFlood answers(AnswerFlood::Kind::NewBoards, *board, intervalMs);

    std::atomic<bool> stop{false};
    QElapsedTimer sinceStop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sinceStop.start();
        stop.store(true);
    });
    QList<DeviceRecord> records;
    if (port == ZELTA::kPort) {
        const ScanResult scan = scanBoards([&stop] { return stop.load(); });
        QVERIFY(scan.stopped);
        QCOMPARE(scan.error, QString());
        records = scan.records;
    } else {
        records = scanPort(port, [&stop] { return stop.load(); });
    }
    const qint64 afterStopMs = sinceStop.elapsed();
    stopper.join();
    QVERIFY2(afterStopMs < 100, qPrintable(QStringLiteral("%1 ms after the stop request").arg(afterStopMs)));
    QVERIFY(!records.isEmpty());
    QCOMPARE(records[0].ipAddress, std::string("127.0.0.2"));
    if (gateway)
        QCOMPARE(gateway->receivedCount(), 0); // the gateway scan after a stopped ZELTA scan is not started
}

void TestDiscovery::gatewayCountdown()
{
    // An answer resets the countdown and buys another ~25 ms (15 ms pause + ten empty polls): the second
    // gateway, 20 ms late, is still heard; a third, 150 ms late, is long given up on. On the virtual clock,
    // so that the margins hold however late a busy machine runs the boards.
    VirtualClock virtualClock;
    const ClockOverride clock(virtualClock);
    BoardSimulator simulator;
    simulator.addBoard(gatewayBoard("127.0.0.2"));
    simulator.addBoard(gatewayBoard("127.0.0.3"))->addFault({.kind = Fault::Kind::Delay, .delayMs = 20});
    simulator.addBoard(gatewayBoard("127.0.0.4"))->addFault({.kind = Fault::Kind::Delay, .delayMs = 150});
    KRV_START_SIMULATOR(simulator);
    QCOMPARE(addresses(scanGateways()), (QStringList{"127.0.0.2@127.0.0.1", "127.0.0.3@127.0.0.1"}));
    // The gateway scan asks port 62100 only: a ZELTA board stays silent.
    for (const auto& board : simulator.boards())
        QCOMPARE(board->receivedCount(), 1);
}

void TestDiscovery::gatewayAcceptsLongerAnswers()
{
    BoardSimulator simulator;
    simulator.addBoard(gatewayBoard("127.0.0.2"))->addFault({.kind = Fault::Kind::Oversize, .extraBytes = 8});
    KRV_START_SIMULATOR(simulator);
    const QList<DeviceRecord> records = scanGateways();
    QCOMPARE(records.size(), 1); // a 40-byte answer, its first 32 bytes used
    QCOMPARE(records[0].hardware, std::string("F932"));
    QCOMPARE(records[0].ipAddress, std::string("127.0.0.2"));
}

void TestDiscovery::eachAdapterLastToFirst()
{
    // A second adapter: the board on loopback hears the broadcasts of both and is listed once per adapter,
    // the last adapter first.
    QCOMPARE(addVethAdapter(QStringLiteral("pc1"), QStringLiteral("10.9.0.1/24")), QString());
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    const QList<DeviceRecord> records = scanZelta();
    QCOMPARE(addresses(records), (QStringList{"127.0.0.2@10.9.0.1", "127.0.0.2@127.0.0.1"}));
    DeviceRecord first = records[0];
    first.adapterIp = records[1].adapterIp;
    QCOMPARE(first.serialNumber + first.firmware + first.mode,
             records[1].serialNumber + records[1].firmware + records[1].mode);
    QCOMPARE(board->receivedCount(), 2);
    QCOMPARE(runIp({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("pc1")}), QString());
}

void TestDiscovery::noAdapter()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    // Without its address the loopback adapter no longer counts: the PC has no IPv4 adapter at all.
    QCOMPARE(runIp({QStringLiteral("addr"), QStringLiteral("del"), QStringLiteral("127.0.0.1/8"), QStringLiteral("dev"),
                    QStringLiteral("lo")}),
             QString());
    QString error;
    const QList<DeviceRecord> records = scanZelta(&error);
    QList<DeviceRecord> gateways;
    QString gatewayError;
    MERIDIANIX::discoverDevices(gateways, gatewayError);
    runIp({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("127.0.0.1/8"), QStringLiteral("dev"),
           QStringLiteral("lo")});
    QVERIFY(records.isEmpty());
    QCOMPARE(error, QStringLiteral("ERROR: Network Adapter could not be found"));
    QCOMPARE(gatewayError, error);
    QCOMPARE(board->receivedCount(), 0);
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
