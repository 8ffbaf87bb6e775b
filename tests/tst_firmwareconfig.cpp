/*
 * Runs the firmware configuration commands of a controller against simulated boards on an isolated
 * network. The read turns the board's options byte into per-model option names and values and
 * reports them with the pin words through firmwareConfigReceived. The write packs pin words and
 * option values back into an 80-byte message, which the tests inspect in the simulator's received
 * list. Other tests cover the J7 conflict box, reads whose reply is missing, wrong or late, and
 * the dialogs shown after a save to flash. Most tests use DeviceFixture for the board, controller
 * and scripted dialogs; readWithoutUsableReply builds its own simulator so that it can inject a
 * fault before start.
 */
#include "comm/KRVController.h"
#include "comm/UdpSocket.h"
#include "controllers/CreateController.h"
#include "protocol/FirmwareConfigPacket.h"
#include "seams/Clock.h"
#include "support/DeviceFixture.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// Shown as a critical box when a write enables both J7 step/dir and the J7 THC adapter; enabling
// THC alone or on another connector gives no box.
const QString kConflictText = QStringLiteral("You have enabled StepGen and THC Adapter at the same time on J7. This "
                                             "may cause problems.  Enable only one option on J7");
// Five pin words the board reports; the read must hand them over unchanged.
const SimulatedConfig::Pins kBoardPins{0x8003, 0xFFFF, 0x000C, 0x0021, 0x0022};

// The last write message the board received.
QByteArray lastWrite(const SimulatedBoard& board)
{
    // Searches from the newest datagram back, so a later write replaces an earlier one; gives an
    // empty array when no write arrived.
    const QList<ReceivedDatagram> received = board.received();
    for (auto it = received.crbegin(); it != received.crend(); ++it) {
        if (it->command() == fwconfig::kWriteCommand)
            return it->bytes;
    }
    return {};
}

// Pin words are 16-bit halves starting at byte 8, two bytes apart.
QList<WORD> pinsOf(const QByteArray& message, int count)
{
    QList<WORD> pins;
    const protocol::PacketView view(message);
    for (int i = 0; i < count; ++i)
        pins.append(view.half(8 + 2 * i));
    return pins;
}

} // namespace

// The ZELTA configuration commands against simulated boards: what the driver makes of the board's options
// byte, what it writes back, and what the user is shown.
class TestFirmwareConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KRV_REQUIRE_ISOLATED_NETWORK();
        KRVController::registerMetaTypes();
    }
    void optionsByteByModel_data();
    void optionsByteByModel();
    void wireLayout();
    void morePinWordsThanFitNeverReachTheOptionsByte();
    void readWithoutUsableReply_data();
    void readWithoutUsableReply();
    void saveToFlash_data();
    void saveToFlash();
};

void TestFirmwareConfig::optionsByteByModel_data()
{
    QTest::addColumn<quint16>("model");
    QTest::addColumn<int>("boardOptions");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<bool>>("shown");
    QTest::addColumn<QList<bool>>("written"); // the values handed back; empty: as shown
    QTest::addColumn<int>("sentOptions");
    QTest::addColumn<bool>("conflictBox");

    const QStringList j7j8{"Enable J7 Step/Dir Channels", "Enable J8 Step/Dir Channels"};
    const QStringList j7j8thc = j7j8 + QStringList{"Enable J7 THC Adapter"};
    const QList<bool> none;

    // The options byte keeps only the model's own bits: 0x07 has bits 0 to 2 set, the model shows
    // two options, and writing them back gives 0x03.
    QTest::newRow("A410 0x07: bit 2 is not its option")
        << quint16(0xA410) << 0x07 << j7j8 << QList<bool>{true, true} << none << 0x03 << false;
    QTest::newRow("A414 0x06") << quint16(0xA414) << 0x06 << j7j8 << QList<bool>{false, true} << none << 0x02 << false;
    QTest::newRow("A566 J7 step/dir and THC")
        << quint16(0xA566) << 0x05 << j7j8thc << QList<bool>{true, false, true} << none << 0x05 << true;
    QTest::newRow("A554 all three") << quint16(0xA554) << 0x07 << j7j8thc << QList<bool>{true, true, true} << none
                                    << 0x07 << true;
    QTest::newRow("A554 THC alone") << quint16(0xA554) << 0x04 << j7j8thc << QList<bool>{false, false, true} << none
                                    << 0x04 << false;
    QTest::newRow("A463 J5 and J4 THC: no J7 here")
        << quint16(0xA463) << 0x05
        << QStringList{"Enable J5 Step/Dir Channels", "Enable J6 Step/Dir Channels", "Enable J4 THC Adapter"}
        << QList<bool>{true, false, true} << none << 0x05 << false;
    // The two options shown here map to bits 2 and 3: 0x0F reads as both on and is written back as
    // 0x0C.
    QTest::newRow("D201 both") << quint16(0xD201) << 0x0F
                               << QStringList{"Enable J1 THC Adapter", "Disable ESI file check"}
                               << QList<bool>{true, true} << none << 0x0C << false;
    QTest::newRow("C150 ESI check") << quint16(0xC150) << 0x08 << QStringList{"Disable ESI file check"}
                                    << QList<bool>{true} << none << 0x08 << false;
    // A model without options shows none; the two values handed to the write are ignored and the
    // byte is sent as 0x00.
    QTest::newRow("A412 has no options") << quint16(0xA412) << 0xFF << QStringList{} << none << QList<bool>{true, true}
                                         << 0x00 << false;
    // Values missing at the end count as off: false, true and a missing THC value give 0x02.
    QTest::newRow("A566 fewer values than options")
        << quint16(0xA566) << 0x00 << j7j8thc << QList<bool>{false, false, false} << QList<bool>{false, true} << 0x02
        << false;
    // Values beyond the model's options set no other bit: twelve trues give 0x0C, the same as both
    // options on.
    QTest::newRow("D201 twelve values, ten used")
        << quint16(0xD201) << 0x00 << QStringList{"Enable J1 THC Adapter", "Disable ESI file check"}
        << QList<bool>{false, false} << QList<bool>(12, true) << 0x0C << false;
}

void TestFirmwareConfig::optionsByteByModel()
{
    QFETCH(quint16, model);
    QFETCH(int, boardOptions);
    QFETCH(QStringList, names);
    QFETCH(QList<bool>, shown);
    QFETCH(QList<bool>, written);
    QFETCH(int, sentOptions);
    QFETCH(bool, conflictBox);

    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", model), {});
    SimulatedBoard* board = fixture.board();
    board->config().setPins(kBoardPins);
    board->config().setOptions(quint8(boardOptions));
    KRVController* const controller = fixture.controller();
    QSignalSpy configs(controller, &KRVController::firmwareConfigReceived);

    // The read returns only after the spy has the signal, so the count can be checked at once.
    QVERIFY(controller->requestFirmwareConfig());
    QCOMPARE(configs.size(), 1);
    const auto pins = configs[0][0].value<QList<WORD>>();
    QCOMPARE(pins, QList<WORD>(kBoardPins.cbegin(), kBoardPins.cend()));
    const auto variables = configs[0][1].value<QList<FirmwareConfigVariable>>();
    QStringList shownNames;
    QList<bool> shownValues;
    for (const FirmwareConfigVariable& variable : variables) {
        shownNames.append(variable.name);
        shownValues.append(variable.value);
        QVERIFY(variable.kind);
        QVERIFY(!variable.description.isEmpty());
    }
    QCOMPARE(shownNames, names);
    QCOMPARE(shownValues, shown);

    // An empty written column hands back the values exactly as shown, to check that a read
    // followed by a write keeps the byte.
    QCOMPARE(controller->writeFirmwareConfig(pins, written.isEmpty() ? shownValues : written).kind,
             Outcome::Kind::Done); // the board never answers a write: a read after it confirms it
    // The write is checked in the board's received list, since the board sends no reply to it.
    QVERIFY(board->waitForReceived(1, 2000, fwconfig::kWriteCommand));
    const QByteArray message = lastWrite(*board);
    QCOMPARE(message.size(), 80);
    QCOMPARE(pinsOf(message, 5), pins);
    // The options byte sits at offset 72, after an 8-byte header and the 64 bytes that pin words
    // can take.
    QCOMPARE(int(protocol::PacketView(message).byte(72)), sentOptions);
    if (conflictBox) {
        QCOMPARE(dialogs.messages().size(), 1);
        QCOMPARE(dialogs.messages()[0].kind, UserDialogs::Kind::Critical);
        QCOMPARE(dialogs.messages()[0].title, QStringLiteral("CONFIG ERROR"));
        QCOMPARE(dialogs.messages()[0].text, kConflictText);
    } else {
        QCOMPARE(dialogs.messageTexts(), QStringList{});
    }
    QCOMPARE(board->receivedCount(), 3); // a read, the write and the read that confirms it: none is repeated
}

void TestFirmwareConfig::wireLayout()
{
    // The bytes themselves, written out, so that a layout mistake shared by the driver and the simulator
    // still shows.
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", 0xA566), {});
    SimulatedBoard* board = fixture.board();
    KRVController* const controller = fixture.controller();

    // Each pin word is written low byte first; these ten bytes are the five words passed below.
    const QByteArray pinBytes = QByteArray::fromHex("0380ffff0c0021002200");
    controller->writeFirmwareConfig({0x8003, 0xFFFF, 0x000C, 0x0021, 0x0022}, {true, false, true});
    QVERIFY(board->waitForReceived(1, 2000));
    // 8 header bytes, 10 pin bytes and 54 zeros fill the message to offset 72, then the options
    // byte, 0x05 for true, false, true, and 7 zeros make 80.
    QCOMPARE(board->received()[0].bytes, QByteArray::fromHex("bb2143aae9900000") + pinBytes + QByteArray(54, '\0') +
                                             QByteArray::fromHex("05") + QByteArray(7, '\0'));

    // The board never answers a write (here sent from a socket of the test's own, which would see one); a
    // read then returns what was written.
    UdpSocket pc("127.0.0.1", 0);
    const QByteArray write = board->received()[0].bytes;
    // The driver's own write is sent again from this socket, so any reply to a write would arrive
    // here.
    pc.sendTo(write.constData(), int(write.size()), protocol::kBoardPort, "127.0.0.2");
    QVERIFY(board->waitForReceived(2, 2000));
    // A short wait finds no reply: the board answers no write.
    QVERIFY(!pc.waitForDatagram(100'000));
    const QByteArray read = QByteArray::fromHex("bb2143aae790000000000000");
    pc.sendTo(read.constData(), int(read.size()), protocol::kBoardPort, "127.0.0.2");
    QVERIFY(pc.waitForDatagram(2'000'000));
    // The buffer is larger than 80 bytes, so an oversized reply would show in the size check.
    QByteArray reply(120, '\0');
    QCOMPARE(pc.receive(reply.data(), int(reply.size())), 80);
    reply.truncate(80);
    // The reply holds the same pin bytes and options byte that were written.
    QCOMPARE(reply, QByteArray::fromHex("bb2143aae7900040") + pinBytes + QByteArray(54, '\0') +
                        QByteArray::fromHex("05") + QByteArray(7, '\0'));
    QCOMPARE(dialogs.messages().size(), 1); // the J7 conflict box
}

void TestFirmwareConfig::morePinWordsThanFitNeverReachTheOptionsByte()
{
    DeviceFixture fixture;
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", 0xA410), {});
    SimulatedBoard* board = fixture.board();
    KRVController* const controller = fixture.controller();

    QList<WORD> pins;
    // 40 words are more than fit: 8 + 32 × 2 = 72, so only 32 words fit before the options byte.
    for (int i = 0; i < 40; ++i)
        pins.append(WORD(0xA500 + i));
    QCOMPARE(controller->writeFirmwareConfig(pins, {true, true}).kind, Outcome::Kind::Done);
    QVERIFY(board->waitForReceived(1, 2000, fwconfig::kWriteCommand));
    const QByteArray message = lastWrite(*board);
    QCOMPARE(message.size(), 80);
    QCOMPARE(pinsOf(message, 32), pins.mid(0, 32));
    // The options byte is 0x03 for both A410 options on; word 33 did not overwrite it, and the
    // words after it were dropped.
    QCOMPARE(message.mid(72), QByteArray::fromHex("03") + QByteArray(7, '\0'));
}

void TestFirmwareConfig::readWithoutUsableReply_data()
{
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no reply") << int(Fault::Kind::Drop) << 0 << false;
    QTest::newRow("error reply") << int(Fault::Kind::ErrorReply) << 0 << false;
    // A bare acknowledgment carries the success code but not the configuration, so it is refused.
    QTest::newRow("success code in 12 bytes") << int(Fault::Kind::Replace) << 0 << false;
    QTest::newRow("longer than 80 bytes") << int(Fault::Kind::Oversize) << 0 << false;
    // A reply 400 ms late arrives after the last poll and is refused; 20 ms late falls within the
    // polls.
    QTest::newRow("after the polls") << int(Fault::Kind::Delay) << 400 << false;
    QTest::newRow("within the polls") << int(Fault::Kind::Delay) << 20 << true;
}

void TestFirmwareConfig::readWithoutUsableReply()
{
    QFETCH(int, faultKind);
    QFETCH(int, delayMs);
    QFETCH(bool, accepted);

    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2", 0xA410));
    // Only the read command is affected; errorCode and reply are used by the fault kinds that need
    // them.
    board->addFault({.kind = Fault::Kind(faultKind),
                     .command = fwconfig::kReadCommand,
                     .delayMs = delayMs,
                     .errorCode = 103,
                     .reply = protocol::acknowledgement(protocol::kPacketMagic, fwconfig::kReadCommand)});
    KRV_START_SIMULATOR(simulator);
    // A controller made directly on a real-time clock, so the timer below measures the real
    // polling wait.
    const auto controller = createController(identityOf(board->setup()));
    QSignalSpy configs(controller.get(), &KRVController::firmwareConfigReceived);

    QElapsedTimer timer;
    timer.start();
    // Also checks that the read reports success or failure by its return value, not only by the
    // signal.
    QCOMPARE(controller->requestFirmwareConfig().succeeded(), accepted);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(configs.size(), accepted ? 1 : 0);
    // A failed read shows the user nothing.
    QCOMPARE(dialogs.messageTexts(), QStringList{});
    // The read is sent once and never repeated, whatever the reply.
    QCOMPARE(board->receivedCount(), 1);
    if (!accepted) {
        // Ten polls 10 ms apart: about 100 ms, never the waits of the other commands.
        QVERIFY2(elapsed >= 90 && elapsed < 1000, qPrintable(QString::number(elapsed)));
    }
}

void TestFirmwareConfig::saveToFlash_data()
{
    QTest::addColumn<int>("faultKind"); // -1: the board acknowledges
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("acknowledged") << -1 << QList<int>{int(UserDialogs::Kind::Information)}
                                  << QStringList{"SUCCESS: ZELTA System Configuration Saved in Flash memory"};
    QTest::newRow("error reply") << int(Fault::Kind::ErrorReply)
                                 << QList<int>{int(UserDialogs::Kind::Warning), int(UserDialogs::Kind::Critical)}
                                 << QStringList{"Error with response! Code=65636", "Error: Unsupported Command."};
    QTest::newRow("no reply") << int(Fault::Kind::Drop) << QList<int>{int(UserDialogs::Kind::Warning)}
                              << QStringList{"No Response from Device. Please try again"};
}

void TestFirmwareConfig::saveToFlash()
{
    QFETCH(int, faultKind);
    QFETCH(QList<int>, kinds);
    QFETCH(QStringList, texts);

    DeviceFixture fixture; // the 1 s wait takes no real time
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    // The fault changes only the save command's reply; with -1 the board acknowledges normally.
    if (faultKind >= 0)
        board->addFault({.kind = Fault::Kind(faultKind), .command = fwconfig::kSaveCommand, .errorCode = 0x00010064});
    KRVController* const controller = fixture.controller();

    controller->saveConfigToFlash();
    QCOMPARE(board->receivedCount(), 1);
    // One 12-byte save request and no other traffic, whatever the board answers.
    QCOMPARE(board->received()[0].bytes, QByteArray::fromHex("bb2143aae590000000000000"));
    QCOMPARE(dialogs.messageTexts(), texts);
    QList<int> shownKinds;
    for (const UserDialogs::Message& message : dialogs.messages()) {
        shownKinds.append(int(message.kind));
        // Every message after a save is shown without a title.
        QCOMPARE(message.title, QString());
    }
    QCOMPARE(shownKinds, kinds);
}

QTEST_GUILESS_MAIN(TestFirmwareConfig)
#include "tst_firmwareconfig.moc"
