/*
 * Drives programFlash against a simulated boot-loader board and checks what reaches the wire,
 * which boxes the user sees and the state the board ends in. Each test gets a fresh DeviceFixture
 * from init, starts a board with startBoard and loads an image with load. It then queues answers
 * to the dialog boxes in order with answerNext and calls programFlash. The image lives in the
 * process-wide FirmwareImage::instance(), which init clears and which any controller can load
 * into. Faults added to the board drop or refuse a chosen command so that each failure path can be
 * reached.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "firmware/FirmwareImage.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/IdentifyPacket.h"
#include "seams/Clock.h"
#include "support/FirmwareFiles.h"
#include "support/NetworkSetup.h"
#include "support/DeviceFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/SignalValues.h"
#include "support/SimulatedNetwork.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// The box shown before any datagram goes out; every programming attempt in these tests begins with
// it.
const QString kConfirm = "WARNING:\nMake Sure Power is not interrupted during programming.\nDo you want to continue?";
// The last box of a successful run; answering Ok makes the controller reboot the board.
const QString kReboot = "Reboot now to launch the new firmware?";

QList<QByteArray> flashDatagrams(const SimulatedBoard& board)
{
    // Keeps only the start, block and end datagrams, in the order the board received them, so
    // identify and reboot requests stay out of counts and comparisons.
    QList<QByteArray> datagrams;
    for (const ReceivedDatagram& datagram : board.received()) {
        const quint32 command = datagram.command();
        if (command == flash::kStartCommand || command == flash::kBlockCommand || command == flash::kEndCommand)
            datagrams.append(datagram.bytes);
    }
    return datagrams;
}

} // namespace

// Lets Fault be used as a QTest data column in failuresAtEachStep_data.
Q_DECLARE_METATYPE(krv::sim::Fault)

// Flash programming of a ZELTA board's boot loader, checked at the wire against a simulated board that makes
// a real boot loader's checks. The clock runs 20 times as fast, so presence checks and time-outs take little
// real time.
class TestFlashProgramming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init();
    void cleanup();
    void programsInBlocksOf256Words();
    void gates_data();
    void gates();
    void nothingLoadedOrCancelledSendsNothing();
    void errorReplyShowsTwoBoxesThenChecksPresence();
    void failuresAtEachStep_data();
    void failuresAtEachStep();
    void rebootOfferAcceptedRebootsThenChecksPresence();
    void silentEndAsksToProgramAgain();
    void imageDependsOnlyOnItsOwnFile();

private:
    // Starts a simulated board of `model` in its boot loader and a controller for it.
    void startBoard(quint16 model, const QList<Fault>& faults = {});
    void load(const QByteArray& file, const char* name = "image.bin");

    // Owns the simulated board, the controller and the dialogs for one test, and is empty between
    // tests.
    std::optional<DeviceFixture> m_fixture;
    ScriptedDialogs* m_dialogs = nullptr;
    SimulatedBoard* m_board = nullptr;
    KRVController* m_controller = nullptr;
};

void TestFlashProgramming::init()
{
    // A new fixture for each test means no board, fault or received datagram carries over; the
    // shared image is cleared as well.
    m_fixture.emplace();
    m_dialogs = &m_fixture->dialogs();
    FirmwareImage::instance().clear();
}

void TestFlashProgramming::cleanup()
{
    // These raw pointers point into the fixture, so they are dropped before it is destroyed.
    m_controller = nullptr;
    m_board = nullptr;
    m_dialogs = nullptr;
    m_fixture.reset();
}

void TestFlashProgramming::startBoard(quint16 model, const QList<Fault>& faults)
{
    KRV_START_BOARD(*m_fixture, zeltaBoard("127.0.0.2", model, BoardMode::BootLoader), faults);
    // m_board and m_controller are fetched again after each start, so a second start in one test
    // uses the new ones.
    m_board = m_fixture->board();
    m_controller = m_fixture->controller();
}

void TestFlashProgramming::load(const QByteArray& file, const char* name)
{
    // Every load must succeed; the dialogs are cleared afterwards so that message checks see only
    // the boxes programming shows.
    QVERIFY(m_controller->loadFirmwareFile(m_fixture->writeFile(QString::fromLatin1(name), file).toStdString()));
    m_dialogs->clear();
}

void TestFlashProgramming::programsInBlocksOf256Words()
{
    startBoard(0xA410);
    // 514 words split into 256-word blocks as 256 + 256 + 2, giving three blocks.
    load(zeltaImageFile(1028, "A410", "0346")); // 514 words
    const FirmwareImage& image = FirmwareImage::instance();
    QSignalSpy range(m_controller, &KRVController::progressRangeChanged);
    QSignalSpy values(m_controller, &KRVController::progressValueChanged);
    QSignalSpy pulses(m_controller, &KRVController::progressPulse);
    // Answers are used in the order the boxes appear.
    m_dialogs->answerNext(UserDialogs::Ok);     // programming warning
    m_dialogs->answerNext(UserDialogs::Ok);     // success box
    m_dialogs->answerNext(UserDialogs::Cancel); // no reboot

    m_controller->programFlash();

    const QList<QByteArray> sent = flashDatagrams(*m_board);
    QCOMPARE(sent.size(), 5); // start, three blocks, end
    const protocol::PacketView start(sent[0]);
    // The start datagram is 32 bytes: processor, word count, checksum and date code at offsets 8,
    // 12, 16 and 20, then eight zero bytes.
    QCOMPARE(start.size(), 32);
    QCOMPARE(start.code(), flash::kStartCommand);
    QCOMPARE(start.word(8), 0x5AC35AC3u); // the A410 processor
    QCOMPARE(start.word(12), 514u);
    QCOMPARE(start.word(16), image.checksum());
    QCOMPARE(start.word(20), 64u); // Mar 5 2025
    QCOMPARE(sent[0].mid(24), QByteArray(8, '\0'));

    const QList<int> validWords{256, 256, 2};
    for (int block = 0; block < 3; ++block) {
        const protocol::PacketView view(sent[1 + block]);
        // 528 bytes is a 16-byte header plus 256 two-byte words, whether or not every word is
        // valid.
        QCOMPARE(view.size(), 528);
        QCOMPARE(view.word(8), quint32(block + 1));
        QCOMPARE(view.word(12), quint32(validWords[block]));
        for (int i = 0; i < 256; ++i) {
            // Words past the valid count are padded with 0xFFFF, so the last block carries 2 image
            // words and 254 pads.
            const quint16 expected = i < validWords[block] ? image.word(block * 256 + i) : quint16(0xFFFF);
            QCOMPARE(view.half(16 + 2 * i), expected);
        }
    }
    const protocol::PacketView end(sent[4]);
    QCOMPARE(end.size(), 12);
    QCOMPARE(end.code(), flash::kEndCommand);
    // The end datagram carries the version word of "0346", which is 0x346.
    QCOMPARE(end.word(8), 0x346u);

    // The board's flash must equal the image bytes over the full length.
    QCOMPARE(m_board->flashContents(), QByteArray(image.bytes().data(), image.length()));
    QCOMPARE(m_board->flashVersion(), 0x346u);
    QCOMPARE(ints(range), QList<int>{4});
    QCOMPARE(pulses.size(), 1);
    QCOMPARE(ints(values), (QList<int>{1, 2, 3, 4, 4, 0})); // the last from the closing presence check
    // The success box shows the version as hex digits and the date code of Mar 5 2025; the reboot
    // offer that follows is cancelled.
    QCOMPARE(m_dialogs->messageTexts(),
             (QStringList{kConfirm, "SUCCESS: Firmware Programming Complete. Version: 346 dcode: 64", kReboot}));
    QCOMPARE(m_board->receivedCount(identify::kCommand), 2); // checkPresence(1000)
}

void TestFlashProgramming::gates_data()
{
    // Each row loads a 2048-byte image of a given model, family and revision onto a board model.
    // It states which critical box, if any, follows the confirmation and whether flashing happens.
    QTest::addColumn<QString>("imageModel");
    QTest::addColumn<bool>("kcnc");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<quint16>("board");
    QTest::addColumn<QString>("title"); // of the box shown before programming or instead of it; empty: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("programs");

    const QString cancelled = "Programming Cancelled";
    // A410 images older than 3.13 are refused on an A414, while 3.13 itself passes.
    QTest::newRow("A410 3.12 on an A414")
        << "A410" << false << "0312" << quint16(0xA414) << cancelled
        << "ERROR: Only firmware version 3.13 (or greater) is valid for this device" << false;
    QTest::newRow("A410 3.13 on an A414") << "A410" << false << "0313" << quint16(0xA414) << ""
                                          << "" << true;
    // On an A410, revisions up to 3.45 get a warning box but are still programmed; 3.46 gets no
    // box.
    QTest::newRow("A410 3.45 on an A410")
        << "A410" << false << "0345" << quint16(0xA410) << "Outdated Firmware Detected"
        << "ERROR: Programming firmware versions 3.45 or earlier may cause the ZELTA to enter error mode.\n\nIf this "
           "happens, a power cycle will allow the ZELTA to recover from the error and enter back into bootloader mode"
        << true;
    QTest::newRow("A410 3.46 on an A410") << "A410" << false << "0346" << quint16(0xA410) << ""
                                          << "" << true;
    // "3.1.45" passes the 3.13 rule; versionWord reads it as 0x3145.
    QTest::newRow("A410 3.1.45 on an A414") << "A410" << false << "3.1.45" << quint16(0xA414) << ""
                                            << "" << true;
    // KCNC images must name the board's model, except that an A566 image is accepted on an A554.
    QTest::newRow("KCNC A566 on an A554") << "A566" << true << "0101" << quint16(0xA554) << ""
                                          << "" << true;
    QTest::newRow("KCNC A566 on an A566") << "A566" << true << "0101" << quint16(0xA566) << ""
                                          << "" << true;
    QTest::newRow("KCNC A566 on a D201") << "A566" << true << "0101" << quint16(0xD201) << cancelled
                                         << "This KorvaneCNC firmware is for a A566, and this controller is a D201."
                                         << false;
    QTest::newRow("KCNC D201 on an A554")
        << "D201" << true << "0101" << quint16(0xA554) << cancelled
        << "This KorvaneCNC firmware is for a D201, and this controller is a A554." << false;
}

void TestFlashProgramming::gates()
{
    QFETCH(QString, imageModel);
    QFETCH(bool, kcnc);
    QFETCH(QString, revision);
    QFETCH(quint16, board);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, programs);

    startBoard(board);
    load(zeltaImageFile(2048, qPrintable(imageModel), qPrintable(revision), kcnc));
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();

    const QList<UserDialogs::Message>& shown = m_dialogs->messages();
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown[0].text, kConfirm);
    if (!title.isEmpty()) {
        QCOMPARE(shown[1].kind, UserDialogs::Kind::Critical);
        QCOMPARE(shown[1].title, title);
        QCOMPARE(shown[1].text, text);
    }
    // A refused image sends no flash datagram and leaves the flash empty; an accepted one fills
    // all 2048 bytes.
    QCOMPARE(m_board->flashContents().size(), programs ? 2048 : 0);
    QCOMPARE(flashDatagrams(*m_board).isEmpty(), !programs);
    if (programs)
        QVERIFY(shown.last().text == kReboot);
}

void TestFlashProgramming::nothingLoadedOrCancelledSendsNothing()
{
    startBoard(0xA410);
    // With nothing loaded, a warning replaces the confirmation and nothing is sent.
    m_controller->programFlash();
    QCOMPARE(m_dialogs->messageTexts(), QStringList{"No File Loaded yet!!"});
    QCOMPARE(m_dialogs->messages()[0].kind, UserDialogs::Kind::Warning);

    load(zeltaImageFile(1028, "A410", "0346"));
    // Cancelling the confirmation ends the attempt with no further box.
    m_dialogs->answerNext(UserDialogs::Cancel);
    m_controller->programFlash();
    QCOMPARE(m_dialogs->messageTexts(), QStringList{kConfirm});

    // A gateway image, loaded through the gateway, names no processor a ZELTA boot loader knows.
    const auto gateway = createController({"127.0.0.3", "024B52000003", "F932", "127.0.0.1", "7.02"});
    const Texts texts{{0x40, tagged("PIC32++F932", "0215")}, {0x80, tagged("DCO_HP+F932", "Jan 1 2026")}};
    // The F932 controller loads into the same shared image the A410 controller programs from.
    QVERIFY(gateway->loadFirmwareFile(
        m_fixture->writeFile("gateway.bin", imageFile(restoredPayload(1000, texts))).toStdString()));
    m_dialogs->clear();
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();
    QCOMPARE(m_dialogs->messageTexts(), (QStringList{kConfirm, "ERROR: Undefined CPU Type"}));
    QCOMPARE(m_dialogs->messages()[1].title, "Programming Cancelled");
    // The undefined processor stops programming before any datagram reaches the board, identify
    // requests included.
    QCOMPARE(m_board->receivedCount(), 0);
}

void TestFlashProgramming::errorReplyShowsTwoBoxesThenChecksPresence()
{
    // A PIC32 image is not compared with the board: the boot loader refuses the A417 processor itself.
    startBoard(0xA410);
    load(zeltaImageFile(1028, "A417", "0101"));
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();
    // A refused reply gives two boxes: the code from the reply, then a critical explanation.
    QCOMPARE(m_dialogs->messageTexts(), (QStringList{kConfirm, "Error with response! Code=110",
                                                     "The Selected Device Does not work with this Loader Software"}));
    QCOMPARE(m_dialogs->messages()[2].kind, UserDialogs::Kind::Critical);
    QCOMPARE(m_board->receivedCount(identify::kCommand), 6); // checkPresence(3000)
    QCOMPARE(flashDatagrams(*m_board).size(), 1);            // no block after a refused start
}

void TestFlashProgramming::failuresAtEachStep_data()
{
    // A fault names a command and, through skip, how many of its datagrams pass before it applies;
    // datagrams counts what went out before the run stopped.
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("datagrams"); // start, blocks and end that went out

    const QString refused = "Error with response! Code=110";
    const QString refusedText = "The Selected Device Does not work with this Loader Software";
    const QString noResponse = "No Response from Device. Please try again";
    QTest::newRow("start unanswered") << Fault{.kind = Fault::Kind::Drop, .command = flash::kStartCommand}
                                      << QStringList{kConfirm, noResponse} << 1;
    // skip = 1 lets the first block through, so start and two blocks go out.
    QTest::newRow("second block refused")
        << Fault{.kind = Fault::Kind::ErrorReply, .command = flash::kBlockCommand, .skip = 1, .errorCode = 110}
        << QStringList{kConfirm, refused, refusedText} << 3;
    // The end is refused only after all five datagrams have gone out.
    QTest::newRow("end refused") << Fault{.kind = Fault::Kind::ErrorReply, .command = flash::kEndCommand,
                                          .errorCode = 110}
                                 << QStringList{kConfirm, refused, refusedText} << 5;
}

void TestFlashProgramming::failuresAtEachStep()
{
    // Whatever step fails, the user learns why, no success is claimed, and the board is looked after.
    QFETCH(Fault, fault);
    QFETCH(QStringList, shown);
    QFETCH(int, datagrams);

    startBoard(0xA410, {fault});
    load(zeltaImageFile(1028, "A410", "0346"));
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();
    QCOMPARE(m_dialogs->messageTexts(), shown);
    QCOMPARE(flashDatagrams(*m_board).size(), datagrams);
    QCOMPARE(m_board->receivedCount(identify::kCommand), 6); // checkPresence(3000)
}

void TestFlashProgramming::rebootOfferAcceptedRebootsThenChecksPresence()
{
    startBoard(0xA410);
    // A short restart delay lets the board come back in firmware mode within the test.
    m_board->setRestartDelayMs(50);
    load(zeltaImageFile(1028, "A410", "0346"));
    m_dialogs->answerNext(UserDialogs::Ok); // programming warning
    m_dialogs->answerNext(UserDialogs::Ok); // success box
    m_dialogs->answerNext(UserDialogs::Ok); // reboot now
    m_controller->programFlash();

    QList<quint32> afterTheEnd;
    bool ended = false;
    // Collects every command received after the first end datagram, of whatever kind.
    for (const ReceivedDatagram& datagram : m_board->received()) {
        if (ended)
            afterTheEnd.append(datagram.command());
        ended = ended || datagram.command() == flash::kEndCommand;
    }
    // The reboot, then the identify requests of the presence checks (the reboot's own, then programming's).
    QVERIFY(afterTheEnd.size() >= 2);
    QCOMPARE(afterTheEnd.first(), bootloader::kRebootCommand);
    QCOMPARE(afterTheEnd.last(), identify::kCommand);
    // After the reboot the board runs its firmware and the controller finds it present.
    QCOMPARE(m_board->mode(), BoardMode::Firmware);
    QVERIFY(m_controller->isPresent());
}

void TestFlashProgramming::silentEndAsksToProgramAgain()
{
    // The end datagram is dropped, so the download is never confirmed.
    startBoard(0xA410, {{.kind = Fault::Kind::Drop, .command = flash::kEndCommand}});
    load(zeltaImageFile(1028, "A410", "0346"));
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();
    QCOMPARE(m_dialogs->messageTexts(),
             (QStringList{kConfirm, "No Response from Device. Please try again",
                          "The controller did not confirm the end of the download. Program it again."}));
    QCOMPARE(m_dialogs->messages()[2].kind, UserDialogs::Kind::Critical);
    QCOMPARE(m_board->receivedCount(identify::kCommand), 6);
    // A silent block ends the download there, with the time-out warning alone.
    m_board->clearFaults();
    m_board->clearReceived();
    m_board->addFault({.kind = Fault::Kind::Drop, .command = flash::kBlockCommand, .skip = 1});
    m_dialogs->clear();
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();
    // Unlike a silent end, a silent block adds no request to program again.
    QCOMPARE(m_dialogs->messageTexts(), (QStringList{kConfirm, "No Response from Device. Please try again"}));
    QCOMPARE(flashDatagrams(*m_board).size(), 3); // start and two blocks, the second unanswered
}

void TestFlashProgramming::imageDependsOnlyOnItsOwnFile()
{
    // A long image first, then a short one: the short one's datagrams must not carry the long one's bytes.
    startBoard(0xA410);
    // Both images come from the same helper but differ in size and revision, so the equality below
    // holds only if nothing of the long one survives.
    load(zeltaImageFile(4096, "A410", "0346"), "long.bin");
    load(zeltaImageFile(1028, "A410", "0347"), "short.bin");
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();
    const QList<QByteArray> afterLong = flashDatagrams(*m_board);

    // The reference run clears the shared image and loads only the short file, as a first load
    // would.
    FirmwareImage::instance().clear();
    startBoard(0xA410);
    load(zeltaImageFile(1028, "A410", "0347"), "short.bin");
    m_dialogs->answerNext(UserDialogs::Ok);
    m_controller->programFlash();
    // The datagrams of both runs must match byte for byte, checksum and padding included.
    QCOMPARE(flashDatagrams(*m_board), afterLong);
    QCOMPARE(afterLong.size(), 5);
}

QTEST_GUILESS_MAIN(TestFlashProgramming)
#include "tst_flashprogramming.moc"
