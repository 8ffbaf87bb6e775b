/*
 * Checks the controller's gateway flash programming, flash verification and restarts by the exact
 * datagrams a simulated gateway receives and the dialogs it shows. Each test gets a new
 * DeviceFixture from init, starts the board with startGateway and loads an image file into the
 * process-wide FirmwareImage with load. It then queues dialog answers in the order the questions
 * will come, calls one controller operation, and compares messages, received datagrams, board
 * state and progress signals. startGateway must run before load, because load goes through the
 * controller that startGateway sets. init clears the shared image so no test sees another test's
 * file.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "protocol/FlashPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/ReadFlashPacket.h"
#include "seams/Clock.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/DeviceFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/SignalValues.h"
#include "support/SimulatedNetwork.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// Expected dialog summaries, compared whole against the list the scripted dialogs record, so a
// change of one character in the program's text fails the test.
const QString kConfirm =
    "Q||WARNING:\nMake Sure Power is not interrupted during programming.\nDo you want to continue?";
const QString kSuccess = "I||SUCCESS: Firmware Programming Complete";
const QString kReboot = "Q||Reboot now to launch the new firmware?";
const QString kNoResponse = "W||No Response from Device. Please try again";

// Command code of every received datagram in arrival order, so a test pins the whole exchange,
// including the identify requests that follow programming.
QList<quint32> commands(const SimulatedBoard& board)
{
    QList<quint32> codes;
    for (const ReceivedDatagram& datagram : board.received())
        codes.append(datagram.command());
    return codes;
}

// Raw bytes of the received datagrams that carry one command, kept in arrival order.
QList<QByteArray> datagramsOf(const SimulatedBoard& board, quint32 command)
{
    QList<QByteArray> datagrams;
    for (const ReceivedDatagram& datagram : board.received()) {
        if (datagram.command() == command)
            datagrams.append(datagram.bytes);
    }
    return datagrams;
}

// The first word each read-flash request asked for, in order; every request must be a whole one for 256 words.
QList<quint32> readFirstWords(const SimulatedBoard& board)
{
    QList<quint32> firstWords;
    for (const QByteArray& bytes : datagramsOf(board, readflash::kCommand)) {
        const protocol::PacketView request(bytes);
        // Size 32, count word 256 and bytes 16 to 31 all zero, as the read-flash request layout in
        // tst_goldenbytes fixes them.
        if (request.size() != 32 || request.word(12) != 256 || bytes.mid(16) != QByteArray(16, '\0'))
            return {0xDEAD}; // shows as a mismatch against any expected list
        firstWords.append(request.word(8));
    }
    return firstWords;
}

// Builds the question shown at a differing word, with the index and both values in lowercase hex
// without padding: index 0x1A2, got 0x7FF and expected 0x12 give "at 0x1a2. (Got 7ff, Expected
// 12)", as differences checks.
QString differenceQuestion(quint32 index, quint16 got, quint16 expected)
{
    return QStringLiteral("W||ERROR: Verification Failed at 0x%1. (Got %2, Expected %3)\n"
                          "Do you want to coninue verification?")
        .arg(index, 0, 16)
        .arg(got, 0, 16)
        .arg(expected, 0, 16);
}

} // namespace

// The gateway's flash programming and verification, at the wire, against a simulated gateway whose boot
// loader checks the download and reads its flash back. The clock runs ten times as fast: presence checks and
// time-outs take little real time, and half a second of silence ends a verification after 50 ms.
class TestGatewayFlash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init();
    void cleanup();

    void programsThenVerifies();
    void imageOfAnotherBoardIsRefusedBeforeSending();
    void programmingFailures_data();
    void programmingFailures();
    void verifiesInBlocksUpToTheImageEnd();
    void differences_data();
    void differences();
    void oddReadReplies_data();
    void oddReadReplies();
    void verifyWithoutImage();
    void restartsOnTheGatewayPort_data();
    void restartsOnTheGatewayPort();

private:
    void startGateway(BoardMode mode = BoardMode::BootLoader);
    void load(const QByteArray& file);
    // The loaded image in stored form, as the boot loader keeps it.
    static QByteArray loadedBytes();

    // Rebuilt by init and destroyed by cleanup, so each test starts from a new fixture; the three
    // pointers below refer into it and are cleared before it goes.
    std::optional<DeviceFixture> m_fixture;
    ScriptedDialogs* m_dialogs = nullptr;
    SimulatedBoard* m_board = nullptr;
    KRVController* m_controller = nullptr;
};

// A new fixture per test; the image is a singleton that outlives fixtures, so it is cleared here,
// which verifyWithoutImage relies on.
void TestGatewayFlash::init()
{
    m_fixture.emplace();
    m_dialogs = &m_fixture->dialogs();
    FirmwareImage::instance().clear();
}

// The pointers are cleared before the fixture they were taken from is destroyed, so none is left
// pointing at its objects.
void TestGatewayFlash::cleanup()
{
    m_controller = nullptr;
    m_board = nullptr;
    m_dialogs = nullptr;
    m_fixture.reset();
}

void TestGatewayFlash::startGateway(BoardMode mode)
{
    BoardSetup setup = gatewayBoard("127.0.0.2");
    setup.mode = mode;
    setup.restartDelayMs = 100;
    KRV_START_BOARD(*m_fixture, setup, {});
    m_board = m_fixture->board();
    m_controller = m_fixture->controller();
    QCOMPARE(m_controller->deviceTypeName(), std::string("MERIDIANIX"));
}

void TestGatewayFlash::load(const QByteArray& file)
{
    // The file goes into the fixture's own directory; the dialogs are cleared afterwards so
    // anything shown while loading is not part of a test's expected messages.
    QVERIFY(m_controller->loadFirmwareFile(m_fixture->writeFile("image.bin", file).toStdString()));
    m_dialogs->clear();
}

// Copies exactly length() bytes from the image storage, so the result can be compared with the
// board's flash or extended past the image's end.
QByteArray TestGatewayFlash::loadedBytes()
{
    const FirmwareImage& image = FirmwareImage::instance();
    return QByteArray(image.bytes().data(), image.length());
}

// Worked case: 500 words go as two blocks of 256 and 244 (500 = 256 + 244); verification then
// reads from words 0 and 256, and two identify requests follow as the presence check.
void TestGatewayFlash::programsThenVerifies()
{
    startGateway();
    load(gatewayImageFile(1000, "0215")); // W = 500
    const FirmwareImage& image = FirmwareImage::instance();
    QSignalSpy range(m_controller, &KRVController::progressRangeChanged);
    QSignalSpy values(m_controller, &KRVController::progressValueChanged);
    QSignalSpy pulses(m_controller, &KRVController::progressPulse);
    // Answers are taken in order: confirm the warning, dismiss the success box, decline the
    // reboot; after Cancel no restart request appears among the commands.
    m_dialogs->answerNext(UserDialogs::Ok);     // programming warning
    m_dialogs->answerNext(UserDialogs::Ok);     // success box
    m_dialogs->answerNext(UserDialogs::Cancel); // no reboot

    m_controller->programFlash();

    QCOMPARE(summaries(m_dialogs->messages()), (QStringList{kConfirm, kSuccess, kReboot}));
    QCOMPARE(commands(*m_board),
             (QList<quint32>{flash::kStartCommand, flash::kBlockCommand, flash::kBlockCommand, flash::kEndCommand,
                             readflash::kCommand, readflash::kCommand, identify::kCommand, identify::kCommand}));
    const QByteArray start = datagramsOf(*m_board, flash::kStartCommand).at(0);
    QCOMPARE(start.size(), 32);
    const protocol::PacketView startView(start);
    QCOMPARE(startView.word(8), 0x3C5EAABBu); // the gateway's processor, whatever the image says
    // The count is in 16-bit words, not file bytes: the 1000-byte file gives 500.
    QCOMPARE(startView.word(12), 500u);
    QCOMPARE(startView.word(16), image.checksum());
    QCOMPARE(start.mid(20), QByteArray(12, '\0')); // no date code

    const QList<QByteArray> blocks = datagramsOf(*m_board, flash::kBlockCommand);
    const QList<int> validWords{256, 244};
    // Each block is 528 bytes, a 16-byte header and room for 256 words; blocks are numbered from 1
    // and word 12 says how many of the 256 hold image words.
    for (int block = 0; block < 2; ++block) {
        const protocol::PacketView view(blocks[block]);
        QCOMPARE(view.size(), 528);
        QCOMPARE(view.word(8), quint32(block + 1));
        QCOMPARE(view.word(12), quint32(validWords[block]));
        for (int i = 0; i < 256; ++i) {
            // Places past the valid words must hold 0xFFFF, here words 244 to 255 of block 2.
            const quint16 expected = i < validWords[block] ? image.word(block * 256 + i) : quint16(0xFFFF);
            QCOMPARE(view.half(16 + 2 * i), expected);
        }
    }
    const QByteArray end = datagramsOf(*m_board, flash::kEndCommand).at(0);
    QCOMPARE(end.size(), 12);
    // The end request carries the "0215" given to gatewayImageFile as the number 0x0215.
    QCOMPARE(protocol::PacketView(end).word(8), 0x0215u);
    QCOMPARE(readFirstWords(*m_board), (QList<quint32>{0, 256}));

    // After the download the simulated flash equals the image byte for byte and records the
    // version the end request gave.
    QCOMPARE(m_board->flashContents(), loadedBytes());
    QCOMPARE(m_board->flashVersion(), 0x0215u);
    // Programming over 3 steps, verification over 2, then the closing presence check's reset.
    QCOMPARE(ints(range), (QList<int>{3, 2}));
    QCOMPARE(pulses.size(), 1);
    // 1, 2, 3 for the programming steps, a second 3, then 0, 1, 2 across the two verification
    // reads, and the final 0 from the presence check's reset.
    QCOMPARE(ints(values), (QList<int>{1, 2, 3, 3, 0, 1, 2, 0}));
}

// The image comes from a ZELTA controller but lands in the same singleton, so the gateway's
// controller holds an image for another model; it asks the usual confirmation first, then cancels
// with the CPU type error and sends nothing within 100 ms.
void TestGatewayFlash::imageOfAnotherBoardIsRefusedBeforeSending()
{
    startGateway();
    const auto zelta = createController({"127.0.0.3", "024B52000003", "A410", "127.0.0.1", "7.02"});
    QVERIFY(
        zelta->loadFirmwareFile(m_fixture->writeFile("zelta.bin", zeltaImageFile(1028, "A410", "0346")).toStdString()));
    m_dialogs->clear();
    m_dialogs->answerNext(UserDialogs::Ok);

    m_controller->programFlash();

    QCOMPARE(summaries(m_dialogs->messages()),
             (QStringList{kConfirm, "C|Programming Cancelled|ERROR: Undefined CPU Type"}));
    QVERIFY(!m_board->waitForReceived(1, 100));
}

// presenceRequests is written as 3000 / 500, i.e. six identify requests after each failed download
// step.
void TestGatewayFlash::programmingFailures_data()
{
    QTest::addColumn<std::optional<Fault>>("fault");
    QTest::addColumn<bool>("emptyReads"); // the board's read replies deliver no words
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("blocksSent");
    QTest::addColumn<int>("presenceRequests");

    const auto none = std::optional<Fault>{};
    QTest::newRow("start refused") << std::optional<Fault>{Fault{.kind = Fault::Kind::ErrorReply,
                                                                 .command = flash::kStartCommand,
                                                                 .errorCode = 110}}
                                   << false
                                   << QStringList{kConfirm, "W||Error with response! Code=110",
                                                  "C||The Selected Device is not compatible with this Loader Software."}
                                   << 0 << 3000 / 500;
    QTest::newRow("start unanswered")
        << std::optional<Fault>{Fault{.kind = Fault::Kind::Drop, .command = flash::kStartCommand}} << false
        << QStringList{kConfirm, kNoResponse} << 0 << 3000 / 500;
    // The fault skips one block datagram, so the first block is accepted and the second refused;
    // both count as received, hence 2.
    QTest::newRow("second block refused")
        << std::optional<Fault>{Fault{
               .kind = Fault::Kind::ErrorReply, .command = flash::kBlockCommand, .skip = 1, .errorCode = 110}}
        << false
        << QStringList{kConfirm, "W||Error with response! Code=110",
                       "C||The Selected Device is not compatible with this Loader Software."}
        << 2 << 3000 / 500;
    // A refused end still comes after both blocks went out, so blocksSent is 2 here too; a
    // 500-word image has only two blocks.
    QTest::newRow("end refused")
        << std::optional<Fault>{Fault{.kind = Fault::Kind::ErrorReply, .command = flash::kEndCommand, .errorCode = 110}}
        << false
        << QStringList{kConfirm, "W||Error with response! Code=110",
                       "C||The Selected Device is not compatible with this Loader Software."}
        << 2 << 3000 / 500;
    QTest::newRow("second block unanswered")
        << std::optional<Fault>{Fault{.kind = Fault::Kind::Drop, .command = flash::kBlockCommand, .skip = 1}} << false
        << QStringList{kConfirm, kNoResponse} << 2 << 3000 / 500;
    // Unlike a ZELTA board's, the gateway's silent end gets no box of its own.
    QTest::newRow("end unanswered") << std::optional<Fault>{Fault{.kind = Fault::Kind::Drop,
                                                                  .command = flash::kEndCommand}}
                                    << false << QStringList{kConfirm, kNoResponse} << 2 << 3000 / 500;
    // A verification that fails has said why: no success, no reboot offer, no presence check.
    QTest::newRow("verification fails") << none << true << QStringList{kConfirm, kNoResponse} << 2 << 0;
}

void TestGatewayFlash::programmingFailures()
{
    QFETCH(std::optional<Fault>, fault);
    QFETCH(bool, emptyReads);
    QFETCH(QStringList, shown);
    QFETCH(int, blocksSent);
    QFETCH(int, presenceRequests);

    startGateway();
    if (fault)
        m_board->addFault(*fault);
    // With every read reply announcing 0 words, verification asks for word 0 three times and then
    // stops with the no-response box, as the last row expects.
    if (emptyReads)
        m_board->setAnnouncedReadWords(0);
    load(gatewayImageFile(1000, "0215"));
    m_dialogs->answerNext(UserDialogs::Ok);

    m_controller->programFlash();

    QCOMPARE(summaries(m_dialogs->messages()), shown);
    QCOMPARE(m_board->receivedCount(flash::kBlockCommand), blocksSent);
    QCOMPARE(m_board->receivedCount(identify::kCommand), presenceRequests);
    // Read requests appear only when the download itself got through; every fault row stops before
    // verification.
    QCOMPARE(m_board->receivedCount(readflash::kCommand), emptyReads ? 3 : 0);
}

// 1000 words followed by a 24-word tail of 0x5A bytes in the simulated flash; only the image's
// last word differs, so exactly one difference question is expected.
void TestGatewayFlash::verifiesInBlocksUpToTheImageEnd()
{
    startGateway();
    load(gatewayImageFile(2000, "0215")); // W = 1000: three replies of 256 words, then 232 of the fourth
    const FirmwareImage& image = FirmwareImage::instance();
    // Words past the image's end differ from everything the image holds; they must never be compared.
    m_board->setFlashContents(loadedBytes() + QByteArray(48, '\x5A'));
    m_board->setFlashWord(999, quint16(image.word(999) ^ 0x0101)); // the image's last word
    QSignalSpy range(m_controller, &KRVController::progressRangeChanged);
    QSignalSpy values(m_controller, &KRVController::progressValueChanged);
    m_dialogs->answerNext(UserDialogs::Yes);

    QVERIFY(!m_controller->verifyFlash()); // read to the end, but the last word differs

    QCOMPARE(readFirstWords(*m_board), (QList<quint32>{0, 256, 512, 768}));
    QCOMPARE(summaries(m_dialogs->messages()),
             QStringList{differenceQuestion(999, image.word(999) ^ 0x0101, image.word(999))});
    // The difference question offers Yes and No, not Ok.
    QCOMPARE(m_dialogs->messages()[0].buttons, UserDialogs::Buttons(UserDialogs::Yes) | UserDialogs::No);
    QCOMPARE(ints(range), QList<int>{4});
    // Range 4, one step per read reply, starting from 0 and reaching 4 after the fourth.
    QCOMPARE(ints(values), (QList<int>{0, 1, 2, 3, 4}));
}

// No at 0x1A2 (word 418, in the second reply) stops after two reads; Yes reads on to the second
// difference at 0x300 (word 768, the first of the fourth reply), four reads in all.
void TestGatewayFlash::differences_data()
{
    QTest::addColumn<UserDialogs::Button>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("requests");

    QTest::newRow("No stops at the first") << UserDialogs::No << false << 1 << 2;
    // Reading on to the end shows every difference, but a flash that differs is never reported verified.
    QTest::newRow("Yes goes on to the end") << UserDialogs::Yes << false << 2 << 4;
}

void TestGatewayFlash::differences()
{
    QFETCH(UserDialogs::Button, answer);
    QFETCH(bool, result);
    QFETCH(int, questions);
    QFETCH(int, requests);

    // Word 0x1A2 of the image holds 0x0012 as the boot loader receives it (restored bytes 21 FF).
    startGateway();
    load(gatewayImageFile(2000, "0215", {{2 * 0x1A2, QByteArray("\x21\xFF", 2)}}));
    const FirmwareImage& image = FirmwareImage::instance();
    // Checks the image's own word first, so a wrong expected value cannot hide inside the question
    // text.
    QCOMPARE(image.word(0x1A2), quint16(0x12));
    m_board->setFlashContents(loadedBytes());
    m_board->setFlashWord(0x1A2, 0x7FF);
    m_board->setFlashWord(0x300, 0);
    // Two answers are queued; with No only the first is used, since verification stops at the
    // first question.
    m_dialogs->answerNext(answer);
    m_dialogs->answerNext(answer);

    QCOMPARE(m_controller->verifyFlash().succeeded(), result);

    const QStringList asked{differenceQuestion(0x1A2, 0x7FF, 0x12), differenceQuestion(0x300, 0, image.word(0x300))};
    QCOMPARE(summaries(m_dialogs->messages()), asked.mid(0, questions));
    QVERIFY(m_dialogs->messages()[0].text.contains("at 0x1a2. (Got 7ff, Expected 12)"));
    QCOMPARE(m_board->receivedCount(readflash::kCommand), requests);
}

// Each row gives the read requests' first words: a reply with fewer usable words than asked makes
// the next request start right after the last word it carried, and a reply with none repeats the
// same start.
void TestGatewayFlash::oddReadReplies_data()
{
    QTest::addColumn<std::optional<quint32>>("announced"); // what every read reply says it delivers
    QTest::addColumn<std::optional<Fault>>("fault");
    QTest::addColumn<QList<quint32>>("firstWords");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("shown");

    const auto normal = std::optional<quint32>{};
    const auto noFault = std::optional<Fault>{};
    const QByteArray empty = readflash::reply(protocol::kPacketMagic, 0, {});

    // Only 256 words fit a reply: the rest of what it announces is not there to compare.
    QTest::newRow("announces more than 256 words")
        << std::optional<quint32>{300} << noFault << QList<quint32>{0, 256, 512, 768} << true << QStringList{};
    // Three empty replies in a row end the verification with the no-response box; two, as the next
    // row shows, do not.
    QTest::newRow("always announces 0 words")
        << std::optional<quint32>{0} << noFault << QList<quint32>{0, 0, 0} << false << QStringList{kNoResponse};
    QTest::newRow("two empty replies, then words")
        << normal << std::optional<Fault>{Fault{.kind = Fault::Kind::Replace, .count = 2, .reply = empty}}
        << QList<quint32>{0, 0, 0, 256, 512, 768} << true << QStringList{};
    // A reply cut short after 100 words announces 256: only the words it carries count.
    QTest::newRow("carries fewer words than it announces")
        << normal << std::optional<Fault>{Fault{.kind = Fault::Kind::Replace, .count = 1, .reply = QByteArray()}}
        << QList<quint32>{0, 100, 356, 612, 868} << true << QStringList{};
    // An error reply and silence each end verification after the single request, with different
    // boxes; the error reply's code 103 does not appear in the text.
    QTest::newRow("error reply") << normal
                                 << std::optional<Fault>{Fault{.kind = Fault::Kind::ErrorReply,
                                                               .command = readflash::kCommand,
                                                               .errorCode = 103}}
                                 << QList<quint32>{0} << false
                                 << QStringList{"C||Error Receiving Data. Please try again"};
    QTest::newRow("silence") << normal
                             << std::optional<Fault>{Fault{.kind = Fault::Kind::Drop, .command = readflash::kCommand}}
                             << QList<quint32>{0} << false << QStringList{kNoResponse};
}

void TestGatewayFlash::oddReadReplies()
{
    QFETCH(std::optional<quint32>, announced);
    QFETCH(std::optional<Fault>, fault);
    QFETCH(QList<quint32>, firstWords);
    QFETCH(bool, result);
    QFETCH(QStringList, shown);

    startGateway();
    load(gatewayImageFile(2000, "0215"));
    m_board->setFlashContents(loadedBytes());
    m_board->setAnnouncedReadWords(announced);
    if (fault) {
        Fault applied = *fault;
        // Rows leave the command out; every fault here targets read-flash requests.
        applied.command = readflash::kCommand;
        // A Replace row with no reply bytes gets one built here from the loaded image: it
        // announces 256 words but is cut to the 16-byte header and 200 bytes, the first 100 words.
        if (applied.kind == Fault::Kind::Replace && applied.reply.isEmpty()) {
            QList<quint16> first100;
            for (int i = 0; i < 100; ++i)
                first100.append(FirmwareImage::instance().word(i));
            applied.reply = readflash::reply(protocol::kPacketMagic, 256, first100).left(16 + 200);
        }
        m_board->addFault(applied);
    }

    QCOMPARE(m_controller->verifyFlash().succeeded(), result);
    QCOMPARE(readFirstWords(*m_board), firstWords);
    QCOMPARE(summaries(m_dialogs->messages()), shown);
}

// init cleared the shared image, so verification refuses at once: one box, no progress values and
// no datagram within 100 ms.
void TestGatewayFlash::verifyWithoutImage()
{
    startGateway();
    QSignalSpy values(m_controller, &KRVController::progressValueChanged);
    QVERIFY(!m_controller->verifyFlash());
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{"C||A valid firmware file must be loaded"});
    QCOMPARE(values.size(), 0);
    QVERIFY(!m_board->waitForReceived(1, 100));
}

// The expected bytes match the reboot and switch rows in tst_goldenbytes; reboot starts in the
// boot loader and ends in firmware, while switch does the reverse and asks for confirmation first.
void TestGatewayFlash::restartsOnTheGatewayPort_data()
{
    QTest::addColumn<bool>("reboot");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("shown");

    const QString complete = "I||Operation Complete";
    QTest::newRow("reboot") << true
                            << QByteArray::fromHex("BB2143AA"
                                                   "A4900000"
                                                   "99EFCDAB")
                            << QStringList{complete};
    QTest::newRow("switch") << false
                            << QByteArray::fromHex("BB2143AA"
                                                   "A9900000"
                                                   "00000000")
                            << QStringList{"W||WARNING: You are going to switch the board into Upgrade Mode.\n"
                                           "Normal Board Operations will be interrupted.\nDo you want to continue?",
                                           complete};
}

void TestGatewayFlash::restartsOnTheGatewayPort()
{
    QFETCH(bool, reboot);
    QFETCH(QByteArray, request);
    QFETCH(QStringList, shown);

    startGateway(reboot ? BoardMode::BootLoader : BoardMode::Firmware);
    QSignalSpy firmwareOps(m_controller, &KRVController::firmwareOpEnabled);
    m_dialogs->answerNext(UserDialogs::Ok);
    if (reboot)
        m_controller->rebootDevice();
    else
        m_controller->switchToLoader();

    QCOMPARE(summaries(m_dialogs->messages()), shown);
    QCOMPARE(m_board->received().at(0).bytes, request); // the gateway listens on its own port only
    // After the restart request the controller sends 20000 / 500 = 40 identify requests, whichever
    // way the board goes.
    QCOMPARE(m_board->receivedCount(identify::kCommand), 20000 / 500);
    QCOMPARE(m_board->mode(), reboot ? BoardMode::Firmware : BoardMode::BootLoader);
    // firmwareOpEnabled fires once, true when the board ends in its boot loader and false when it
    // ends in firmware.
    QCOMPARE(firmwareOps.size(), 1);
    QCOMPARE(firmwareOps.at(0).at(0).toBool(), !reboot);
}

QTEST_GUILESS_MAIN(TestGatewayFlash)
#include "tst_gatewayflash.moc"
