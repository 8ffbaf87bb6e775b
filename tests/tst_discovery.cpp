#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Protocol.h"
#include "seams/Clock.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"
#include "support/VirtualClock.h"

#include <QTest>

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
    // Duplicated answers are not merged.
    slow->clearFaults();
    slow->addFault({.kind = Fault::Kind::Duplicate});
    QCOMPARE(scanZelta().size(), 3);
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
    QTest::newRow("short, with the reply code") << full.left(12) << 1;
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
    if (records == 1 && answer.size() < 32) {
        // Fields the board did not send read as zero.
        QCOMPARE(found[0].ipAddress, std::string("127.0.0.2"));
        QCOMPARE(found[0].hardware, std::string("0000"));
        QCOMPARE(found[0].serialNumber, std::string("000000000000"));
    }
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
