// The drivers' exchanges checked at the wire against bytes written out by hand: what a simulated board
// received, byte for byte, and what the program made of replies given to it as literal bytes. The simulated
// boards decide with their own table of codes, keys, ports and processor codes, so a constant of the program
// that is wrong by one bit either shows in the bytes compared here or leaves the board deaf.

#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "firmware/FirmwareImage.h"
#include "protocol/Ipv4.h"
#include "support/DeviceFixture.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// Turns spaced hex text into bytes. QByteArray::fromHex skips characters that are not hex digits,
// so the spaces and the '|' field separators are dropped: "BB 21 | 43" gives the three bytes BB 21
// 43.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Zero padding for the unused tail of a datagram, so each expected buffer adds up to the exact
// length the board received.
QByteArray zeros(int count)
{
    return QByteArray(count, '\0');
}

// Every datagram the board received whose command bytes (offset 4, little-endian) are `commandHex`.
QList<QByteArray> receivedWith(const SimulatedBoard& board, const char* commandHex)
{
    // The command is matched as raw bytes, so "91 90 00 00" picks out command 0x9091 in
    // little-endian order.
    const QByteArray wanted = hex(commandHex);
    // Matches are kept in the order the board received them, so index 0 is always the first such
    // datagram.
    QList<QByteArray> found;
    for (const ReceivedDatagram& datagram : board.received()) {
        if (datagram.bytes.mid(4, 4) == wanted)
            found.append(datagram.bytes);
    }
    return found;
}

// Byte arrays are compared as spaced hex strings so that a failing QCOMPARE prints both sides as
// readable bytes rather than binary.
QString spaced(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// The worked example of the identify reply: board 192.168.1.20, model A410, firmware 7.02, FPGA 0123, boot
// loader 1.05, MAC 02:4B:52:01:01:14, boot loader running.
const char* const kIdentifyExample =
    "BB 21 43 AA | 91 90 00 40 | C0 A8 01 14 | 02 07 10 A4 | 00 00 00 00 | 05 01 23 01 | 02 4B 52 01 01 14 | AA 55";
// The 12-byte identify request: the fixed header BB 21 43 AA, command 0x9091, and a zero value
// word. Replies differ from requests in the fourth command byte, 40 instead of 00.
const char* const kIdentifyRequest = "BB 21 43 AA | 91 90 00 00 | 00 00 00 00";

// Builds a fault that makes the simulated board answer `command` with these literal bytes instead
// of its own reply. The finish-status rows give three busy replies and expect a fourth finish
// request, so a positive count limits how many replies are replaced.
Fault replaceReply(quint32 command, const QByteArray& reply, int count = -1)
{
    return Fault{.kind = Fault::Kind::Replace, .command = command, .count = count, .reply = reply};
}

// The record's eight string fields, in table order, so that one QCOMPARE checks the whole row of
// the discovery table.
QStringList texts(const DeviceRecord& record)
{
    return {QString::fromStdString(record.ipAddress),    QString::fromStdString(record.firmware),
            QString::fromStdString(record.serialNumber), QString::fromStdString(record.fpga),
            QString::fromStdString(record.bootLoader),   QString::fromStdString(record.hardware),
            QString::fromStdString(record.adapterIp),    QString::fromStdString(record.mode)};
}

} // namespace

class TestGoldenWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every test sends real UDP datagrams, so the run stops here unless the network setup is
        // isolated.
        KRV_REQUIRE_ISOLATED_NETWORK();
        // The signal spies below read arguments as QList<WORD>, DWORD and
        // QList<FirmwareConfigVariable>, which needs the controller's types registered first.
        KRVController::registerMetaTypes();
    }
    void init();
    void cleanup();

    void discovery_data();
    void discovery();
    void presenceReadsTheModeBytes_data();
    void presenceReadsTheModeBytes();
    void flashDownloadByModel_data();
    void flashDownloadByModel();
    void fpgaDownloadByTarget_data();
    void fpgaDownloadByTarget();
    void fpgaFinishStatus_data();
    void fpgaFinishStatus();
    void restartAndLoopback_data();
    void restartAndLoopback();
    void newAddress_data();
    void newAddress();
    void zeltaConfiguration();
    void gatewayConfiguration();

private:
    // Starts the board with optional reply faults and stores the fixture's controller in
    // m_controller. It must be called before any use of m_controller.
    SimulatedBoard* startBoard(const BoardSetup& setup, const QList<Fault>& faults = {});

    // QTest calls init and cleanup around every data row, so the optional lets each row get a new
    // fixture and destroy it afterwards.
    std::optional<DeviceFixture> m_fixture;
    // The dialogs, directory and controller are borrowed from the fixture, and they are only valid
    // while the fixture lives.
    ScriptedDialogs* m_dialogs = nullptr;
    const QTemporaryDir* m_dir = nullptr;
    KRVController* m_controller = nullptr;
};

void TestGoldenWire::init()
{
    // Replaces the previous row's fixture, together with its dialog script and temporary
    // directory.
    m_fixture.emplace();
    m_dialogs = &m_fixture->dialogs();
    m_dir = &m_fixture->dir();
    // A failure in init fails the row before its test body runs.
    QVERIFY(m_dir->isValid());
    // The firmware image is a process-wide singleton, so an image loaded by one row would
    // otherwise still be present in the next.
    FirmwareImage::instance().clear();
}

void TestGoldenWire::cleanup()
{
    // The borrowed pointers are cleared before the fixture that owns their targets is destroyed,
    // so none of them is left dangling.
    m_controller = nullptr;
    m_dialogs = nullptr;
    m_dir = nullptr;
    m_fixture.reset();
}

// Starts one simulated board and a controller for it, as the main window would build it.
SimulatedBoard* TestGoldenWire::startBoard(const BoardSetup& setup, const QList<Fault>& faults)
{
    // QVERIFY expands to a plain return, which cannot be used in a function returning a pointer,
    // so a board that fails to start aborts the run with qFatal.
    QString error;
    SimulatedBoard* board = m_fixture->startBoard(setup, faults, &error);
    if (!board)
        qFatal("cannot start the simulated board: %s", qPrintable(error));
    // The controller is read only after the board is up, because the fixture builds it for that
    // board.
    m_controller = m_fixture->controller();
    return board;
}

void TestGoldenWire::discovery_data()
{
    QTest::addColumn<bool>("gateway");
    // The two families listen on different ports and have separate discovery functions, but they
    // share one reply layout.
    QTest::newRow("ZELTA boards, port 62095") << false;
    QTest::newRow("gateways, port 62100") << true;
}

// The scan broadcasts the literal request and builds the table's texts from the literal worked example.
void TestGoldenWire::discovery()
{
    QFETCH(bool, gateway);
    // The identify reply is replaced by the literal example, so the table texts are derived from
    // hand-written bytes and not from the simulator's encoder.
    SimulatedBoard* board = startBoard(gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"),
                                       {replaceReply(0x9091, hex(kIdentifyExample))});
    QCOMPARE(board->port(), quint16(gateway ? 62100 : 62095));

    QList<DeviceRecord> records;
    QString errorText;
    if (gateway)
        MERIDIANIX::discoverDevices(records, errorText);
    else
        ZELTA::discoverDevices(records, errorText);

    QCOMPARE(errorText, QString());
    QCOMPARE(records.size(), 1);
    QCOMPARE(texts(records[0]),
             (QStringList{"192.168.1.20", "7.02", "024B52010114", "0123", "1.05", "A410", "127.0.0.1", "BL"}));
    // The mode bytes AA 55 give mode number 2, shown as "BL".
    QCOMPARE(records[0].modeNumber, 2);
    const QList<ReceivedDatagram> received = board->received();
    // Discovery sends exactly one request, and it is a broadcast rather than a datagram addressed
    // to the board.
    QCOMPARE(received.size(), 1);
    QCOMPARE(spaced(received[0].bytes), spaced(hex(kIdentifyRequest)));
    QVERIFY(received[0].broadcast);
}

void TestGoldenWire::presenceReadsTheModeBytes_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QByteArray>("modeBytes");
    QTest::addColumn<bool>("bootLoader");

    // For ZELTA boards only AA 55 in that order counts as the boot loader. Swapping the bytes (55
    // AA) or losing one of them (AA 00) reads as firmware, so both bytes are checked.
    QTest::newRow("ZELTA, AA 55") << false << hex("AA 55") << true;
    QTest::newRow("ZELTA, 55 AA") << false << hex("55 AA") << false;
    QTest::newRow("ZELTA, AA 00") << false << hex("AA 00") << false;
    QTest::newRow("gateway, AA 55") << true << hex("AA 55") << true;
    QTest::newRow("gateway, 00 55") << true << hex("00 55") << false;
}

void TestGoldenWire::presenceReadsTheModeBytes()
{
    QFETCH(bool, gateway);
    QFETCH(QByteArray, modeBytes);
    QFETCH(bool, bootLoader);

    // The mode bytes are the last two of the 32; the board's own mode says the opposite where it matters.
    const QByteArray reply = hex(kIdentifyExample).left(30) + modeBytes;
    SimulatedBoard* board =
        startBoard(gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"), {replaceReply(0x9091, reply)});
    // checkPresence reports the decoded mode through firmwareOpEnabled, which is true for the boot
    // loader.
    QSignalSpy firmwareOp(m_controller, &KRVController::firmwareOpEnabled);

    QVERIFY(m_controller->checkPresence(1000));
    // One presence check emits the signal exactly once.
    QCOMPARE(firmwareOp.size(), 1);
    QCOMPARE(firmwareOp[0][0].toBool(), bootLoader);
    // Two attempts of 500 ms, each the literal request to the board's own port.
    const QList<QByteArray> requests = receivedWith(*board, "91 90 00 00");
    QCOMPARE(requests.size(), 2);
    for (const QByteArray& request : requests)
        QCOMPARE(spaced(request), spaced(hex(kIdentifyRequest)));
    // Besides the two identify requests, nothing else reached the board.
    QCOMPARE(board->receivedCount(), 2);
}

void TestGoldenWire::flashDownloadByModel_data()
{
    QTest::addColumn<QByteArray>("tagModel"); // as the image's model tag names it
    QTest::addColumn<quint16>("boardModel");
    // For example, C3 5A C3 5A is processor code 0x5AC35AC3.
    QTest::addColumn<QByteArray>("cpuType"); // little-endian, as sent

    QTest::newRow("A410") << QByteArray("A410") << quint16(0xA410) << hex("C3 5A C3 5A");
    // An image tagged A411 carries the same processor code whether the board is an A412 or an
    // A411.
    QTest::newRow("A411 tag: the A412 build") << QByteArray("A411") << quint16(0xA412) << hex("32 00 D1 5A");
    QTest::newRow("A411 tag on an A411") << QByteArray("A411") << quint16(0xA411) << hex("32 00 D1 5A");
    QTest::newRow("A417") << QByteArray("A417") << quint16(0xA417) << hex("BB AA B2 5A");
    QTest::newRow("A5C5") << QByteArray("A5C5") << quint16(0xA5C5) << hex("BB AA 64 5B");
    QTest::newRow("C110") << QByteArray("C110") << quint16(0xC110) << hex("BB AA 18 4C");
    QTest::newRow("C130") << QByteArray("C130") << quint16(0xC130) << hex("BB AA 2A 4C");
    QTest::newRow("C150") << QByteArray("C150") << quint16(0xC150) << hex("BB AA 3E 4C");
    QTest::newRow("A566") << QByteArray("A566") << quint16(0xA566) << hex("BB AA 17 5B");
    QTest::newRow("A667") << QByteArray("A667") << quint16(0xA667) << hex("BB AA 39 5B");
    QTest::newRow("A463") << QByteArray("A463") << quint16(0xA463) << hex("BB AA A6 5A");
    QTest::newRow("D201") << QByteArray("D201") << quint16(0xD201) << hex("BB AA 0E 6D");
    QTest::newRow("A4E4") << QByteArray("A4E4") << quint16(0xA4E4) << hex("BB AA 9C 5A");
    // The only gateway row: the test body switches to the gateway board and image builder by this
    // model number.
    QTest::newRow("gateway F932") << QByteArray("F932") << quint16(0xF932) << hex("BB AA 5E 3C");
}

// A 1,000-byte image (500 words) for each firmware model: the start command carries the model's processor
// code, the blocks hold 256 and 244 words, the end command the version 3.46. The board's boot loader takes
// only its own processor code, checks the length and the checksum, and acknowledges.
void TestGoldenWire::flashDownloadByModel()
{
    QFETCH(QByteArray, tagModel);
    QFETCH(quint16, boardModel);
    QFETCH(QByteArray, cpuType);

    const bool gateway = boardModel == 0xF932;
    BoardSetup setup = gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2", boardModel);
    // The board starts in its boot loader, which is the mode that accepts the flash download
    // commands.
    setup.mode = BoardMode::BootLoader;
    SimulatedBoard* board = startBoard(setup);
    const QByteArray file =
        gateway ? gatewayImageFile(1000, "0346") : zeltaImageFile(1000, tagModel.constData(), "0346");
    // The image must be loaded into the controller before programFlash, which downloads that
    // image.
    QVERIFY(m_controller->loadFirmwareFile(writeFile(*m_dir, QStringLiteral("image.bin"), file).toStdString()));
    // Any messages from loading the file are dropped, so the comparison sees only the messages
    // from programming.
    m_dialogs->clear();
    m_dialogs->answerNext(UserDialogs::Ok);     // power warning
    m_dialogs->answerNext(UserDialogs::Ok);     // success
    m_dialogs->answerNext(UserDialogs::Cancel); // no reboot

    m_controller->programFlash();

    const QString success = gateway
                                ? QStringLiteral("I||SUCCESS: Firmware Programming Complete")
                                : QStringLiteral("I||SUCCESS: Firmware Programming Complete. Version: 346 dcode: 64");
    QCOMPARE(summaries(m_dialogs->messages()),
             (QStringList{"Q||WARNING:\nMake Sure Power is not interrupted during programming.\nDo you want to "
                          "continue?",
                          success, "Q||Reboot now to launch the new firmware?"}));

    const QList<QByteArray> starts = receivedWith(*board, "94 90 00 00");
    QCOMPARE(starts.size(), 1);
    // Start layout: header and command (8 bytes), processor code (4), word count (4), then bytes
    // 20 to 31 as compared below. F4 01 is 0x01F4, which is 500 words for the 1,000-byte image.
    QCOMPARE(starts[0].size(), 32);
    // The gateway's start carries no date code.
    const QByteArray dateCode = gateway ? zeros(4) : hex("40 00 00 00");
    QCOMPARE(spaced(starts[0].left(16)), spaced(hex("BB 21 43 AA | 94 90 00 00") + cpuType + hex("F4 01 00 00")));
    QCOMPARE(spaced(starts[0].mid(20)), spaced(dateCode + zeros(8)));

    const QList<QByteArray> blocks = receivedWith(*board, "97 90 00 00");
    QCOMPARE(blocks.size(), 2);
    // Each block carries its number, counting from 1, and its word count: 0x100 is 256 words and
    // 0xF4 is 244, which together make 500.
    QCOMPARE(spaced(blocks[0].left(16)), spaced(hex("BB 21 43 AA | 97 90 00 00 | 01 00 00 00 | 00 01 00 00")));
    QCOMPARE(spaced(blocks[1].left(16)), spaced(hex("BB 21 43 AA | 97 90 00 00 | 02 00 00 00 | F4 00 00 00")));
    // Every block has the same length, 16 header bytes plus 512 data bytes. The second block's 244
    // words fill 488 bytes, and the remaining 24 bytes are FF.
    QCOMPARE(blocks[1].size(), 528);
    QCOMPARE(blocks[1].mid(16 + 2 * 244), QByteArray(24, '\xFF'));

    const QList<QByteArray> ends = receivedWith(*board, "99 90 00 00");
    QCOMPARE(ends.size(), 1);
    // The end command carries the version 0x0346 in little-endian order as 46 03, and the board
    // records it as its flash version.
    QCOMPARE(spaced(ends[0]), spaced(hex("BB 21 43 AA | 99 90 00 00 | 46 03 00 00")));
    QCOMPARE(board->flashVersion(), 0x346u);
    if (gateway) // the verification pass reads the flash back from word 0
        QCOMPARE(spaced(receivedWith(*board, "9C 90 00 00").value(0)),
                 spaced(hex("BB 21 43 AA | 9C 90 00 00 | 00 00 00 00 | 00 01 00 00") + zeros(16)));
}

void TestGoldenWire::fpgaDownloadByTarget_data()
{
    QTest::addColumn<quint32>("target");
    QTest::addColumn<QByteArray>("startPayload"); // target and size as sent

    // The fast target sends the file size, 3 bytes here. The slow target 0x5AD10123 sends a zero
    // size field, and 0x00390786 sends the size.
    QTest::newRow("fast") << 0x5AC35AC3u << hex("C3 5A C3 5A | 03 00 00 00");
    QTest::newRow("slow, told no size") << 0x5AD10123u << hex("23 01 D1 5A | 00 00 00 00");
    QTest::newRow("slow with size") << 0x00390786u << hex("86 07 39 00 | 03 00 00 00");
}

// A 3-byte FPGA file: the start command, one data block holding the three bytes and FF after them, and the
// finish command, each as the boot loader expects it.
void TestGoldenWire::fpgaDownloadByTarget()
{
    QFETCH(quint32, target);
    QFETCH(QByteArray, startPayload);

    SimulatedBoard* board = startBoard(zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader));
    // The file holds the three bytes 78 79 7A.
    const QString path = writeFile(*m_dir, QStringLiteral("fpga.bin"), QByteArray("xyz"));
    // The first message is a question answered Ok, and message 1 is the success report.
    m_dialogs->answerNext(UserDialogs::Ok);

    m_controller->programFpga(target, path.toStdString());

    QCOMPARE(summaries(m_dialogs->messages()).value(1), "I||SUCCESS: FPGA Programming Complete");
    QCOMPARE(board->fpgaProgrammedCount(), 1);
    const QList<QByteArray> received =
        receivedWith(*board, "AE 90 00 00") + receivedWith(*board, "B8 90 00 00") + receivedWith(*board, "C2 90 00 00");
    QCOMPARE(received.size(), 3);
    // The start command is 32 bytes: 8 bytes of header and command, 8 bytes of payload, and 16
    // zero bytes.
    QCOMPARE(spaced(received[0]), spaced(hex("BB 21 43 AA | AE 90 00 00") + startPayload + zeros(16)));
    QCOMPARE(spaced(received[1]),
             spaced(hex("BB 21 43 AA | B8 90 00 00 | 01 00 00 00 | 03 00 00 00 | 78 79 7A") + QByteArray(509, '\xFF')));
    QCOMPARE(spaced(received[2]), spaced(hex("BB 21 43 AA | C2 90 00 00") + zeros(24)));
}

void TestGoldenWire::fpgaFinishStatus_data()
{
    // 00 01 00 00 is the value 0x100, which the rows treat as busy. The program keeps sending the
    // finish command while it sees that value.
    QTest::addColumn<QByteArray>("status"); // the value word of the finish replies given to the program
    QTest::addColumn<int>("given");         // how many finish replies carry it
    QTest::addColumn<int>("finishes");
    QTest::addColumn<QString>("outcome");

    const QString done = "I||SUCCESS: FPGA Programming Complete";
    QTest::newRow("done at once") << hex("00 00 00 00") << 1 << 1 << done;
    // Three busy replies are replaced. The fourth finish request gets the simulator's own reply,
    // which completes the programming.
    QTest::newRow("busy three times, then done") << hex("00 01 00 00") << 3 << 4 << done;
    QTest::newRow("failure code 1A2B")
        << hex("2B 1A 00 00") << 1 << 1
        << "C||Error Finishing FPGA Programming. Return Error Code 1a2b\nPlease try again.";
    QTest::newRow("busy with another bit set is a failure")
        << hex("00 03 00 00") << 1 << 1
        << "C||Error Finishing FPGA Programming. Return Error Code 300\nPlease try again.";
}

void TestGoldenWire::fpgaFinishStatus()
{
    QFETCH(QByteArray, status);
    QFETCH(int, given);
    QFETCH(int, finishes);
    QFETCH(QString, outcome);

    SimulatedBoard* board = startBoard(zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader),
                                       {replaceReply(0x90C2, hex("BB 21 43 AA | C2 90 00 40") + status, given)});
    const QString path = writeFile(*m_dir, QStringLiteral("fpga.bin"), QByteArray(700, 'f'));
    m_dialogs->answerNext(UserDialogs::Ok);

    m_controller->programFpga(0x5AC35AC3, path.toStdString());

    // The first message is the Ok prompt, so the outcome is compared from the second message
    // onwards.
    QCOMPARE(summaries(m_dialogs->messages()).mid(1), QStringList{outcome});
    QCOMPARE(receivedWith(*board, "C2 90 00 00").size(), finishes);
}

void TestGoldenWire::restartAndLoopback_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("request");

    // The same three request datagrams are expected from both families.
    const QByteArray reboot = hex("BB 21 43 AA | A4 90 00 00 | 99 EF CD AB");
    const QByteArray toLoader = hex("BB 21 43 AA | A9 90 00 00 | 00 00 00 00");
    const QByteArray loopback = hex("BB 21 43 AA | AA B1 00 00 | 00 00 00 00");
    for (bool gateway : {false, true}) {
        const char* family = gateway ? "gateway" : "ZELTA";
        QTest::addRow("%s reboot", family) << gateway << "reboot" << reboot;
        QTest::addRow("%s switch to boot loader", family) << gateway << "switch" << toLoader;
        QTest::addRow("%s EtherCAT loopback", family) << gateway << "loopback" << loopback;
    }
}

void TestGoldenWire::restartAndLoopback()
{
    QFETCH(bool, gateway);
    QFETCH(QString, operation);
    QFETCH(QByteArray, request);

    BoardSetup setup = gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2");
    // Keeps the simulated restart short, so that reboot and switch return quickly.
    setup.restartDelayMs = 50;
    SimulatedBoard* board = startBoard(setup);
    m_dialogs->answerNext(UserDialogs::Ok);

    if (operation == u"reboot") {
        m_controller->rebootDevice();
        // A reboot shows a single message, while the switch shows its result as the second
        // message.
        QCOMPARE(summaries(m_dialogs->messages()), QStringList{"I||Operation Complete"});
        QCOMPARE(board->mode(), BoardMode::Firmware);
    } else if (operation == u"switch") {
        m_controller->switchToLoader();
        QCOMPARE(summaries(m_dialogs->messages()).value(1), "I||Operation Complete");
        QCOMPARE(board->mode(), BoardMode::BootLoader);
    } else {
        // The loopback request goes to port 62095 for both families and raises no dialog.
        m_controller->enableEcatLoopback(62095);
        QVERIFY(board->ecatLoopback());
        QCOMPARE(summaries(m_dialogs->messages()), QStringList{});
    }
    // QList::value returns an empty datagram when nothing was received, so an empty list fails the
    // comparison instead of reading out of range.
    QCOMPARE(spaced(board->received().value(0).bytes), spaced(request));
}

void TestGoldenWire::newAddress_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::newRow("ZELTA") << false;
    QTest::newRow("gateway") << true;
}

void TestGoldenWire::newAddress()
{
    QFETCH(bool, gateway);
    SimulatedBoard* board = startBoard(gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"));
    m_dialogs->answerNext(UserDialogs::Ok);

    // The new address is sent once, and the board takes it without a reply being checked here.
    QCOMPARE(m_controller->setIpAddress("10.0.0.95").kind, Outcome::Kind::Done);

    QCOMPARE(summaries(m_dialogs->messages()).value(1),
             "I|Operation Success|Please Cycle Power on the unit for new IP Address to take effect");
    const QList<ReceivedDatagram> received = board->received();
    QCOMPARE(received.size(), 1);
    QCOMPARE(spaced(received[0].bytes),
             spaced(hex("BB 21 43 AA | CC 90 00 00 | 55 CC AA FF | 0A 00 00 5F") + zeros(16)));
    QCOMPARE(ipv4::format(board->assignedAddress()), std::string("10.0.0.95"));
}

// Read, write and save of an A566's configuration: the read reply is given as literal bytes, and the write
// and save go out as the board expects them.
void TestGoldenWire::zeltaConfiguration()
{
    // Five little-endian words: 03 80 is 0x8003, FF FF is 0xFFFF, then 0x000C, 0x0021 and 0x0022.
    const QByteArray pinBytes = hex("03 80 FF FF 0C 00 21 00 22 00");
    // Options 05: J7 step/dir and J7 THC on, J8 step/dir off.
    const QByteArray readReply = hex("BB 21 43 AA | E7 90 00 40") + pinBytes + zeros(54) + hex("05") + zeros(7);
    // The first read only: the reads that confirm the write and the save see what the board took.
    SimulatedBoard* board = startBoard(zeltaBoard("127.0.0.2", 0xA566), {replaceReply(0x90E7, readReply, 1)});
    QSignalSpy received(m_controller, &KRVController::firmwareConfigReceived);

    QVERIFY(m_controller->requestFirmwareConfig());
    QCOMPARE(received.size(), 1);
    // The first signal argument holds the pins, the second holds the named options.
    const auto pins = received[0][0].value<QList<WORD>>();
    QCOMPARE(pins, (QList<WORD>{0x8003, 0xFFFF, 0x000C, 0x0021, 0x0022}));
    const auto variables = received[0][1].value<QList<FirmwareConfigVariable>>();
    QStringList shown;
    for (const FirmwareConfigVariable& variable : variables)
        shown.append(variable.name + (variable.value ? " on" : " off"));
    // The options are listed as bits 0, 1 and 2, so 05 sets the first and the third.
    QCOMPARE(shown, (QStringList{"Enable J7 Step/Dir Channels on", "Enable J8 Step/Dir Channels off",
                                 "Enable J7 THC Adapter on"}));
    QCOMPARE(spaced(receivedWith(*board, "E7 90 00 00").value(0)),
             spaced(hex("BB 21 43 AA | E7 90 00 00 | 00 00 00 00")));

    // J8 step/dir alone: bit 1.
    // The write is never answered: a read after it confirms that the board holds it.
    QCOMPARE(m_controller->writeFirmwareConfig(pins, {false, true, false}).kind, Outcome::Kind::Done);
    // Waits until the write command 0x90E9 has reached the board before its bytes are read.
    QVERIFY(board->waitForReceived(1, 2000, 0x90E9));
    QCOMPARE(spaced(receivedWith(*board, "E9 90 00 00").value(0)),
             spaced(hex("BB 21 43 AA | E9 90 00 00") + pinBytes + zeros(54) + hex("02") + zeros(7)));
    // One read came from requestFirmwareConfig and one confirms the write, with no reply replaced
    // for the second.
    QCOMPARE(receivedWith(*board, "E7 90 00 00").size(), 2);
    QCOMPARE(spaced(receivedWith(*board, "E7 90 00 00").value(1)),
             spaced(hex("BB 21 43 AA | E7 90 00 00 | 00 00 00 00")));

    m_controller->saveConfigToFlash();
    QCOMPARE(summaries(m_dialogs->messages()),
             QStringList{"I||SUCCESS: ZELTA System Configuration Saved in Flash memory"});
    // The save command carries a zero value word.
    QCOMPARE(spaced(receivedWith(*board, "E5 90 00 00").value(0)),
             spaced(hex("BB 21 43 AA | E5 90 00 00 | 00 00 00 00")));
}

// The gateway's mask, gateway address and mode: the writes go out as the board expects them, the reads are
// answered with literal bytes.
void TestGoldenWire::gatewayConfiguration()
{
    // The mask FF FF F0 00 and gateway C0 A8 01 FE differ from the values written below, so the
    // reads show what the reply carried, not what was set.
    const QByteArray networkReply = hex("BB 21 43 AA | 17 91 00 40 | FF FF F0 00 | C0 A8 01 FE") + zeros(16);
    // The options byte sits at offset 72, after 8 bytes of header and 64 zeros.
    const QByteArray deviceReply = hex("BB 21 43 AA | 21 91 00 40") + zeros(64) + hex("02") + zeros(7);
    SimulatedBoard* board =
        startBoard(gatewayBoard("127.0.0.2"), {replaceReply(0x9117, networkReply), replaceReply(0x9121, deviceReply)});
    QSignalSpy network(m_controller, &KRVController::nwConfigReceived);
    QSignalSpy device(m_controller, &KRVController::firmwareConfigReceived);

    QVERIFY(m_controller->setIpMask(ipv4::parse("255.255.255.0")));
    QVERIFY(m_controller->setGateway(ipv4::parse("192.168.1.1")));
    QVERIFY(m_controller->writeFirmwareConfig({}, {true}));
    // The two address writes and the config write each add one informational message.
    QCOMPARE(summaries(m_dialogs->messages()),
             (QStringList{"I||Operation Complete", "I||Operation Complete", "I||Config Saved"}));
    const QList<QByteArray> setAddress = receivedWith(*board, "12 91 00 00");
    QCOMPARE(setAddress.size(), 2);
    // Both writes use command 0x9112. Its first value word selects the field, 1 for the mask and 0
    // for the gateway, and the address follows in dotted order.
    QCOMPARE(spaced(setAddress[0]), spaced(hex("BB 21 43 AA | 12 91 00 00 | 01 00 00 00 | FF FF FF 00") + zeros(16)));
    QCOMPARE(spaced(setAddress[1]), spaced(hex("BB 21 43 AA | 12 91 00 00 | 00 00 00 00 | C0 A8 01 01") + zeros(16)));
    // The config write places the Gateway Mode flag as 01 at offset 72.
    QCOMPARE(spaced(receivedWith(*board, "1C 91 00 00").value(0)),
             spaced(hex("BB 21 43 AA | 1C 91 00 00") + zeros(64) + hex("01") + zeros(7)));

    QVERIFY(m_controller->requestNetworkConfig());
    QCOMPARE(network.size(), 1);
    // The DWORDs are formatted back into dotted text: FF FF F0 00 becomes 255.255.240.0.
    QCOMPARE(ipv4::format(network[0][0].value<DWORD>()), std::string("255.255.240.0"));
    QCOMPARE(ipv4::format(network[0][1].value<DWORD>()), std::string("192.168.1.254"));
    // This call's return value is not checked. The signal spy carries what the test compares.
    m_controller->requestFirmwareConfig();
    QCOMPARE(device.size(), 1);
    const auto variables = device[0][1].value<QList<FirmwareConfigVariable>>();
    QCOMPARE(variables.size(), 1);
    QCOMPARE(variables[0].name, "Gateway Mode");
    QVERIFY(variables[0].value);
    QCOMPARE(spaced(receivedWith(*board, "17 91 00 00").value(0)),
             spaced(hex("BB 21 43 AA | 17 91 00 00 | 00 00 00 00")));
    QCOMPARE(spaced(receivedWith(*board, "21 91 00 00").value(0)),
             spaced(hex("BB 21 43 AA | 21 91 00 00 | 00 00 00 00")));
}

// The test shows no widgets, so it runs under QCoreApplication.
QTEST_GUILESS_MAIN(TestGoldenWire)
#include "tst_goldenwire.moc"
