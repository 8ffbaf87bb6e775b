/*
 * Runs each row's controller call against a fresh fixture whose generic board sits in its boot
 * loader, with one Ok answer queued and a spy on each of eight controller signals. It then
 * requires the fixed result and no messages, signals or datagrams. Operation wraps the call as a
 * std::function returning int, so bool results and Outcome kinds share one column.
 * loadFileKeepsTheEarlierImage uses no fixture: it creates a ZELTA and a generic controller
 * directly and checks the shared FirmwareImage after the generic one refuses a file.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "support/DeviceFixture.h"
#include "support/FirmwareFiles.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

using Operation = std::function<int(KRVController&)>;
// Lets QTest data columns and QFETCH hold the std::function type.
Q_DECLARE_METATYPE(Operation)

// The operations a generic board has no use for, against a board that would answer anything: each one
// gives its fixed result and sends, shows and emits nothing. (Presence, restart and FPGA programming, the
// generic board's real operations, are tested with the ZELTA ones: tst_presence, tst_restart, tst_fpga.)
class TestGenericDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void operationsThatDoNothing_data();
    void operationsThatDoNothing();
    void loadFileKeepsTheEarlierImage();
};

void TestGenericDevice::operationsThatDoNothing_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("result");

    // The outcome kind of each operation (as a number), or what the bool operations return.
    const int unsupported = int(Outcome::Kind::Unsupported);
    // Outcome kinds are compared as ints so every row fits the same int column.
    auto kind = [](const Outcome& outcome) { return int(outcome.kind); };
    QTest::newRow("verifyFlash") << Operation([kind](KRVController& c) { return kind(c.verifyFlash()); })
                                 << unsupported;
    // The bool answer is pinned here: supportsVerify gives 1 while verifyFlash itself returns
    // Unsupported.
    QTest::newRow("supportsVerify") << Operation([](KRVController& c) { return int(c.supportsVerify()); }) << 1;
    QTest::newRow("programFlash") << Operation([kind](KRVController& c) { return kind(c.programFlash()); })
                                  << unsupported;
    QTest::newRow("identifyFirmwareImage")
        << Operation([](KRVController& c) { return int(c.identifyFirmwareImage()); }) << 0;
    QTest::newRow("saveConfigToFlash") << Operation([kind](KRVController& c) { return kind(c.saveConfigToFlash()); })
                                       << unsupported;
    QTest::newRow("enableEcatLoopback")
        << Operation([kind](KRVController& c) { return kind(c.enableEcatLoopback(62095)); }) << unsupported;
    QTest::newRow("requestFirmwareConfig")
        << Operation([kind](KRVController& c) { return kind(c.requestFirmwareConfig()); }) << unsupported;
    QTest::newRow("writeFirmwareConfig") << Operation([kind](KRVController& c) {
        return kind(c.writeFirmwareConfig({1, 2, 3, 4, 5}, {true}));
    }) << unsupported;
    QTest::newRow("setIpMask") << Operation([kind](KRVController& c) { return kind(c.setIpMask(0x00FFFFFF)); })
                               << unsupported;
    QTest::newRow("setGateway") << Operation([kind](KRVController& c) { return kind(c.setGateway(0x0100000A)); })
                                << unsupported;
    QTest::newRow("requestNetworkConfig")
        << Operation([kind](KRVController& c) { return kind(c.requestNetworkConfig()); }) << unsupported;
    QTest::newRow("setIpAddress") << Operation([kind](KRVController& c) { return kind(c.setIpAddress("10.1.2.3")); })
                                  << unsupported;
}

void TestGenericDevice::operationsThatDoNothing()
{
    QFETCH(Operation, operation);
    QFETCH(int, result);

    // Registered before the spies are built, since QSignalSpy keeps each argument as a QVariant of
    // the signal's types.
    KRVController::registerMetaTypes();
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    // With an Ok queued, a question would be answered rather than left waiting; the empty message
    // list at the end shows none was asked.
    dialogs.answerNext(UserDialogs::Ok); // would confirm anything that asked
    BoardSetup setup = genericBoard("127.0.0.2");
    setup.mode = BoardMode::BootLoader;
    KRV_START_BOARD(fixture, setup, {});
    SimulatedBoard* board = fixture.board();
    KRVController* const controller = fixture.controller();
    QCOMPARE(controller->deviceTypeName(), std::string("Generic Device"));

    // Every signal of the controller.
    QSignalSpy range(controller, &KRVController::progressRangeChanged);
    QSignalSpy values(controller, &KRVController::progressValueChanged);
    QSignalSpy pulses(controller, &KRVController::progressPulse);
    QSignalSpy info(controller, &KRVController::firmwareInfoChanged);
    QSignalSpy firmwareOps(controller, &KRVController::firmwareOpEnabled);
    QSignalSpy gatewayOps(controller, &KRVController::meridianixOpEnabled);
    QSignalSpy configs(controller, &KRVController::firmwareConfigReceived);
    QSignalSpy network(controller, &KRVController::nwConfigReceived);
    // Every spy must be connected, or the zero counts checked after the call would pass without
    // watching anything.
    for (const QSignalSpy* spy : {&range, &values, &pulses, &info, &firmwareOps, &gatewayOps, &configs, &network})
        QVERIFY(spy->isValid());

    QCOMPARE(operation(*controller), result);

    for (const QSignalSpy* spy : {&range, &values, &pulses, &info, &firmwareOps, &gatewayOps, &configs, &network})
        QCOMPARE(spy->size(), 0);
    QCOMPARE(dialogs.messageTexts(), QStringList{});
    // No datagram reaches the board within 100 ms of the call.
    QVERIFY(!board->waitForReceived(1, 100));
}

// The ZELTA controller loads a 1028-byte A410 image, revision 0346; the generic controller then
// refuses a 2048-byte one, revision 0401. The shared image must still hold the first file's bytes,
// checksum, revision and model, with no firmwareInfoChanged emitted.
void TestGenericDevice::loadFileKeepsTheEarlierImage()
{
    // Removed with its files when the test returns.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    FirmwareImage& image = FirmwareImage::instance();
    const auto zelta = createController({"127.0.0.3", "024B52000003", "A410", "127.0.0.1", "7.02"});
    QVERIFY(zelta->loadFirmwareFile(writeFile(dir, "first.bin", zeltaImageFile(1028, "A410", "0346")).toStdString()));
    const QByteArray before(image.bytes().data(), image.length());
    const quint32 checksum = image.checksum();

    const auto generic = createController({"127.0.0.2", "024B52000002", "B100", "127.0.0.1", "7.02"});
    QSignalSpy info(generic.get(), &KRVController::firmwareInfoChanged);
    const QString other = writeFile(dir, "other.bin", zeltaImageFile(2048, "A410", "0401"));
    QVERIFY(!generic->loadFirmwareFile(other.toStdString()));

    QCOMPARE(info.size(), 0);
    QCOMPARE(QByteArray(image.bytes().data(), image.length()), before);
    QCOMPARE(image.checksum(), checksum);
    QCOMPARE(image.revision(), QStringLiteral("0346"));
    QCOMPARE(image.firmwareModel(), QStringLiteral("A410"));
    QCOMPARE(dialogs.messageTexts(), QStringList{});
}

QTEST_GUILESS_MAIN(TestGenericDevice)
#include "tst_genericdevice.moc"
