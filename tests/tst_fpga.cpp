/*
 * Drives KRVController::programFpga against a simulated ZELTA or generic board in its boot loader,
 * and checks both the dialogs the user sees and every datagram the board receives, in order. Each
 * test writes a file through DeviceFixture and queues the user's answer to the ready prompt before
 * the call. It then starts the board and may add a fault that drops, refuses or replaces one
 * command. A download is a start packet, 512-byte data blocks and a finish packet, followed by a
 * presence check whenever the start was accepted. The tables fix the block split, the progress
 * signals and the message each failure ends with.
 */
#include "comm/KRVController.h"
#include "comm/Stopwatch.h"
#include "controllers/CreateController.h"
#include "protocol/FpgaPacket.h"
#include "protocol/IdentifyPacket.h"
#include "seams/Clock.h"
#include "support/DeviceFixture.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/SignalValues.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

// Registers Fault as a metatype so failedExchanges can hold one in a data column and read it back
// with QFETCH.
Q_DECLARE_METATYPE(krv::sim::Fault)

namespace {

// The confirmation every download asks for first; answering Cancel ends the call with nothing
// sent, as nothingIsSentWithoutFileOrConsent checks.
const QString kReady = "Q||We are ready to test the machine!\nMake Sure Power is not interrupted during programming.\n"
                       "This Operation may take few minutes\nDo you want to continue?";
const QString kSuccess = "I||SUCCESS: FPGA Programming Complete";
// Shown when the finish packet stays unanswered through all twenty attempts; the time-outs before
// that raise no box of their own.
const QString kTooLong = "C||Sorry its taking too long!!!.  I think it is better to retry programming FPGA";
// Shown when the start or a data block gets no reply; that packet is sent only once, as
// failedExchanges checks.
const QString kNoResponse = "W||No Response from Device. Please try again";

// File content that cannot be mistaken for padding or zero fill.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    // Index 0 gives 3 and index 1 gives 10. Values stay below 251, so no byte is 0xFF and the
    // padding check in blocksOnTheWire cannot be met by file data. With a 251-byte period,
    // consecutive 512-byte blocks start at different points of the cycle.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251);
    return bytes;
}

QList<quint32> commandsReceived(const SimulatedBoard& board)
{
    // Keeps arrival order, so a test can compare the whole exchange, presence requests included,
    // in one comparison.
    QList<quint32> commands;
    for (const ReceivedDatagram& datagram : board.received())
        commands.append(datagram.command());
    return commands;
}

QList<quint32> repeated(quint32 command, int count)
{
    // Used for runs of data blocks, finish retries and presence requests.
    return QList<quint32>(count, command);
}

} // namespace

// FPGA downloads run for real against a simulated board in its boot loader, on the virtual clock: the 10 s
// finish time-outs and the 500 ms presence attempts take no real time, and end only when the board is silent.
class TestFpga : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void blocksOnTheWire_data();
    void blocksOnTheWire();
    void busyRepliesDoNotUseUpTheTimeouts_data();
    void busyRepliesDoNotUseUpTheTimeouts();
    void finishTimeouts_data();
    void finishTimeouts();
    void failedExchanges_data();
    void failedExchanges();
    void nothingIsSentWithoutFileOrConsent();
    void unreadableFileIsNotSentAsComplete();
};

void TestFpga::blocksOnTheWire_data()
{
    QTest::addColumn<bool>("generic");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<quint32>("target");
    // Only the fast and sized-slow targets put the file size in the start packet; the plain slow
    // target sends 0 there.
    QTest::addColumn<quint32>("sizeField");
    // File bytes carried by each data block. When the size is a multiple of 512, a final empty
    // block follows: 1024 bytes give 512, 512, 0 and an empty file gives a single 0, while 600
    // bytes give 512 and 88.
    QTest::addColumn<QList<int>>("blockCounts");
    QTest::addColumn<int>("presenceRequests");

    // The ZELTA presence check runs all 3000 / 500 attempts; the generic one stops at the first answer.
    QTest::newRow("1024 bytes, fast") << false << 1024 << fpga::kFastTarget << 1024u << QList<int>{512, 512, 0} << 6;
    QTest::newRow("1 byte, slow without size") << false << 1 << fpga::kSlowTarget << 0u << QList<int>{1} << 6;
    QTest::newRow("1024 bytes, slow without size")
        << false << 1024 << fpga::kSlowTarget << 0u << QList<int>{512, 512, 0} << 6;
    QTest::newRow("600 bytes, slow with size")
        << false << 600 << fpga::kSlowTargetSized << 600u << QList<int>{512, 88} << 6;
    QTest::newRow("empty file") << false << 0 << fpga::kFastTarget << 0u << QList<int>{0} << 6;
    QTest::newRow("generic board, 1024 bytes")
        << true << 1024 << fpga::kFastTarget << 1024u << QList<int>{512, 512, 0} << 1;
}

void TestFpga::blocksOnTheWire()
{
    QFETCH(bool, generic);
    QFETCH(int, fileSize);
    QFETCH(quint32, target);
    QFETCH(quint32, sizeField);
    QFETCH(QList<int>, blockCounts);
    QFETCH(int, presenceRequests);

    const QByteArray content = pattern(fileSize);
    DeviceFixture fixture;
    const QString path = fixture.writeFile(QStringLiteral("wire.bin"), content);
    QVERIFY(!path.isEmpty());
    ScriptedDialogs& dialogs = fixture.dialogs();
    // Queued before programFpga, which runs to its end inside the call, prompt included, so
    // results can be checked right after it.
    dialogs.answerNext(UserDialogs::Ok);
    // Both kinds are put in the boot loader; the type only changes how many presence requests
    // follow the download.
    BoardSetup setup = generic ? genericBoard("127.0.0.2") : zeltaBoard("127.0.0.2");
    setup.mode = BoardMode::BootLoader;
    KRV_START_BOARD(fixture, setup, {});
    SimulatedBoard* board = fixture.board();

    KRVController* const controller = fixture.controller();
    // Confirms the controller took the board for the type the row asked for, which sets the
    // presence count checked below.
    QCOMPARE(controller->deviceTypeName(), std::string(generic ? "Generic Device" : "ZELTA"));
    QSignalSpy range(controller, &KRVController::progressRangeChanged);
    QSignalSpy values(controller, &KRVController::progressValueChanged);
    QSignalSpy pulses(controller, &KRVController::progressPulse);
    controller->programFpga(target, path.toStdString());

    // A good download shows only the prompt, offering Ok and Cancel, and the success note.
    QCOMPARE(summaries(dialogs.messages()), (QStringList{kReady, kSuccess}));
    QCOMPARE(dialogs.messages()[0].buttons, UserDialogs::Buttons(UserDialogs::Ok) | UserDialogs::Cancel);
    const int blocks = int(blockCounts.size());
    // The exact order on the wire: one start, one data packet per block, one finish, then the
    // presence requests.
    QCOMPARE(commandsReceived(*board), QList<quint32>{fpga::kStartCommand} + repeated(fpga::kDataCommand, blocks) +
                                           QList<quint32>{fpga::kFinishCommand} +
                                           repeated(identify::kCommand, presenceRequests));

    const QList<ReceivedDatagram> received = board->received();
    const protocol::PacketView start(received[0].bytes);
    QCOMPARE(start.size(), 32);
    QCOMPARE(start.magic(), protocol::kPacketMagic);
    QCOMPARE(start.word(8), target);
    QCOMPARE(start.word(12), sizeField);
    // The 16 bytes after the size field are zero.
    QCOMPARE(start.bytes(16, 16), QByteArray(16, '\0'));

    QByteArray delivered;
    for (int i = 0; i < blocks; ++i) {
        const protocol::PacketView block(received[1 + i].bytes);
        // Every data packet is 528 bytes, a 16-byte header and a full 512-byte payload even for a
        // short or empty block. The header numbers blocks from 1 and gives how many payload bytes
        // are file data.
        QCOMPARE(block.size(), 528);
        QCOMPARE(block.word(8), quint32(i + 1));
        QCOMPARE(block.word(12), quint32(blockCounts[i]));
        const QByteArray data = block.bytes(16, 512);
        delivered += data.left(blockCounts[i]);
        // Payload past the file bytes is 0xFF; for the 88-byte block that is 424 padding bytes.
        QCOMPARE(data.mid(blockCounts[i]), QByteArray(512 - blockCounts[i], char(0xFF)));
    }
    // The blocks joined back together must equal the file, and the board must have stored the same
    // bytes.
    QCOMPARE(delivered, content);
    QCOMPARE(board->fpgaData(), content);
    const QByteArray finish = received[1 + blocks].bytes;
    QCOMPARE(finish.size(), 32);
    // The finish packet carries nothing past offset 8.
    QCOMPARE(finish.mid(8), QByteArray(24, '\0'));

    // fileSize / 512 + 2 is one more than the block count in every row: 1024 bytes give 4, 600
    // give 3, and 1 and 0 bytes both give 2.
    QCOMPARE(ints(range), QList<int>{fileSize / 512 + 2});
    QCOMPARE(pulses.size(), 1);
    // Progress starts at 0, rises by one per block and once more for the finish, reaching the
    // range; the 1024-byte rows see 0, 1, 2, 3, 4, then 0.
    QList<int> expectedValues{0};
    for (int value = 1; value <= blocks + 1; ++value)
        expectedValues.append(value);
    expectedValues.append(0); // the presence check afterwards
    QCOMPARE(ints(values), expectedValues);
    // The presence check after the download found the board.
    QVERIFY(controller->isPresent());
}

void TestFpga::busyRepliesDoNotUseUpTheTimeouts_data()
{
    QTest::addColumn<int>("busyReplies");
    QTest::newRow("five") << 5;
    // 25 busy replies exceed the twenty finish attempts finishTimeouts allows, so busy answers
    // must not count against that limit.
    QTest::newRow("more than the time-out limit") << 25;
}

void TestFpga::busyRepliesDoNotUseUpTheTimeouts()
{
    QFETCH(int, busyReplies);

    DeviceFixture fixture;
    const QString path = fixture.writeFile(QStringLiteral("busy.bin"), pattern(700));
    ScriptedDialogs& dialogs = fixture.dialogs();
    dialogs.answerNext(UserDialogs::Ok);
    BoardSetup setup = zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader);
    // The board answers the first busyReplies finish packets as busy; the dropped finish added
    // below comes after them.
    setup.fpgaBusyReplies = busyReplies;
    KRV_START_BOARD(fixture, setup, {});
    SimulatedBoard* board = fixture.board();
    // One time-out on top, after the busy answers, so that they have a time-out to be counted with.
    board->addFault({.kind = Fault::Kind::Drop, .command = fpga::kFinishCommand, .skip = busyReplies, .count = 1});

    KRVController* const controller = fixture.controller();
    Stopwatch stopwatch;
    stopwatch.start();
    controller->programFpga(fpga::kFastTarget, path.toStdString());
    // 300 ms after each busy answer and 10 s for the time-out, on the test's clock.
    const double elapsedMs = stopwatch.elapsedMs();
    // With 25 busy replies the bound is 300 * 25 + 10000 = 17500 ms of virtual time.
    QVERIFY2(elapsedMs >= 300.0 * busyReplies + 10000, qPrintable(QString::number(elapsedMs)));
    // Each busy answer, the one dropped finish and the final accepted finish are one packet each:
    // 5 busy replies give 7.
    QCOMPARE(board->receivedCount(fpga::kFinishCommand), busyReplies + 2);
    QCOMPARE(summaries(dialogs.messages()), (QStringList{kReady, kSuccess}));
    // The board is programmed once, not once per finish packet.
    QCOMPARE(board->fpgaProgrammedCount(), 1);
}

void TestFpga::finishTimeouts_data()
{
    QTest::addColumn<int>("silentFinishes");
    QTest::addColumn<QString>("outcome");

    // Nineteen dropped finishes leave the twentieth, the last allowed, to succeed.
    QTest::newRow("nineteen time-outs, then done") << 19 << kSuccess;
    // With a count of -1 the finish packets stay unanswered, so after twenty the download gives
    // up.
    QTest::newRow("never answered: gives up after twenty") << -1 << kTooLong;
}

void TestFpga::finishTimeouts()
{
    QFETCH(int, silentFinishes);
    QFETCH(QString, outcome);

    DeviceFixture fixture;
    const QString path = fixture.writeFile(QStringLiteral("slow.bin"), pattern(100));
    ScriptedDialogs& dialogs = fixture.dialogs();
    dialogs.answerNext(UserDialogs::Ok);
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader), {});
    SimulatedBoard* board = fixture.board();
    board->addFault({.kind = Fault::Kind::Drop, .command = fpga::kFinishCommand, .count = silentFinishes});

    KRVController* const controller = fixture.controller();
    controller->programFpga(fpga::kFastTarget, path.toStdString());
    // The finish waits are quiet: no time-out box, only the outcome.
    QCOMPARE(summaries(dialogs.messages()), (QStringList{kReady, outcome}));
    // Both rows send exactly twenty finishes. The 100-byte file fits one data block, and the
    // presence check runs either way.
    const QList<quint32> expected = QList<quint32>{fpga::kStartCommand, fpga::kDataCommand} +
                                    repeated(fpga::kFinishCommand, 20) + repeated(identify::kCommand, 6);
    QCOMPARE(commandsReceived(*board), expected);
    QVERIFY(controller->isPresent());
}

void TestFpga::failedExchanges_data()
{
    QTest::addColumn<quint32>("command");
    QTest::addColumn<int>("skip");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<quint32>>("sent");

    const Fault drop{.kind = Fault::Kind::Drop};
    const auto errorReply = [](quint32 code) { return Fault{.kind = Fault::Kind::ErrorReply, .errorCode = code}; };
    const QList<quint32> presence = repeated(identify::kCommand, 6);
    const quint32 start = fpga::kStartCommand;
    const quint32 data = fpga::kDataCommand;
    const quint32 finish = fpga::kFinishCommand;

    // A failed start leaves nothing on the board to look after: no presence check.
    QTest::newRow("start refused") << start << 0 << errorReply((5u << 16) | 113)
                                   << QStringList{kReady, "W||Error with response! Code=327793",
                                                  "C||Error Programming FPGA. Error Code 5\nPlease try again."}
                                   << QList<quint32>{start};
    QTest::newRow("start unanswered") << start << 0 << drop << QStringList{kReady, kNoResponse}
                                      << QList<quint32>{start};
    // A skip of 1 lets the first block through, so the second one is refused.
    QTest::newRow("second block refused") << data << 1 << errorReply(112)
                                          << QStringList{kReady, "W||Error with response! Code=112",
                                                         "C||Error in Programming Sequence.\n\n Please try again."}
                                          << QList<quint32>{start, data, data} + presence;
    QTest::newRow("first block unanswered")
        << data << 0 << drop << QStringList{kReady, kNoResponse} << QList<quint32>{start, data} + presence;
    QTest::newRow("finish refused") << finish << 0 << errorReply(118)
                                    << QStringList{kReady, "W||Error with response! Code=118",
                                                   "C||Download Incomplete Error.\nPlease try again."}
                                    << QList<quint32>{start, data, data, finish} + presence;
    // A finish acknowledgement carrying a non-zero status, rather than an error reply, gives a
    // single box with the status in lowercase hex and no "Error with response" warning.
    QTest::newRow("finish fails with a status")
        << finish << 0
        << Fault{.kind = Fault::Kind::Replace,
                 .reply = protocol::acknowledgement(protocol::kPacketMagic, finish, 0x1A2B)}
        << QStringList{kReady, "C||Error Finishing FPGA Programming. Return Error Code 1a2b\nPlease try again."}
        << QList<quint32>{start, data, data, finish} + presence;
}

void TestFpga::failedExchanges()
{
    QFETCH(quint32, command);
    QFETCH(int, skip);
    QFETCH(Fault, fault);
    QFETCH(QStringList, shown);
    QFETCH(QList<quint32>, sent);

    DeviceFixture fixture;
    // 552 bytes with the sized slow target make two data blocks, so there is a second block to
    // refuse.
    const QString path = fixture.writeFile(QStringLiteral("fail.bin"), pattern(512 + 40));
    ScriptedDialogs& dialogs = fixture.dialogs();
    dialogs.answerNext(UserDialogs::Ok);
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader), {});
    SimulatedBoard* board = fixture.board();
    // The fault lets skip packets of the row's command through before acting on the next one.
    fault.command = command;
    fault.skip = skip;
    board->addFault(fault);

    KRVController* const controller = fixture.controller();
    controller->programFpga(fpga::kSlowTargetSized, path.toStdString());
    QCOMPARE(summaries(dialogs.messages()), shown);
    QCOMPARE(commandsReceived(*board), sent);
}

void TestFpga::nothingIsSentWithoutFileOrConsent()
{
    DeviceFixture fixture;
    const QString path = fixture.writeFile(QStringLiteral("declined.bin"), pattern(10));
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader), {});
    SimulatedBoard* board = fixture.board();
    KRVController* const controller = fixture.controller();
    QSignalSpy values(controller, &KRVController::progressValueChanged);

    // A missing path and a folder both fail at opening, before the ready question is asked.
    controller->programFpga(fpga::kFastTarget, fixture.dir().filePath(QStringLiteral("missing.bin")).toStdString());
    controller->programFpga(fpga::kFastTarget, fixture.dir().path().toStdString()); // a folder, not a file
    QCOMPARE(summaries(dialogs.messages()), (QStringList{"C||Error opening file", "C||Error opening file"}));

    dialogs.clear();
    // Declining the prompt must also end the call before the start packet.
    dialogs.answerNext(UserDialogs::Cancel);
    controller->programFpga(fpga::kFastTarget, path.toStdString());
    QCOMPARE(summaries(dialogs.messages()), QStringList{kReady});

    // Nothing reached the board in any of the three calls.
    QVERIFY(!board->waitForReceived(1, 100));
    // Each call emits one progress value of 0 and no more, since no block was sent.
    QCOMPARE(ints(values), (QList<int>{0, 0, 0}));
}

void TestFpga::unreadableFileIsNotSentAsComplete()
{
#ifndef Q_OS_LINUX
    QSKIP("needs a file that opens but cannot be read");
#endif
    // /proc/self/mem opens, but reading at offset 0 fails: a read error in the middle of a download. The board
    // must not be sent the bytes read so far as the whole file.
    QFile probe(QStringLiteral("/proc/self/mem"));
    // The premise is checked first, so the test fails here if the file turns out to be readable,
    // rather than passing for the wrong reason.
    QVERIFY(probe.open(QIODevice::ReadOnly));
    char byte = 0;
    QCOMPARE(probe.read(&byte, 1), qint64(-1));
    probe.close();

    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    dialogs.answerNext(UserDialogs::Ok);
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader), {});
    SimulatedBoard* board = fixture.board();
    KRVController* const controller = fixture.controller();
    controller->programFpga(fpga::kFastTarget, "/proc/self/mem");

    QCOMPARE(dialogs.messages().size(), 2);
    QCOMPARE(summary(dialogs.messages()[0]), kReady);
    QCOMPARE(dialogs.messages()[1].kind, UserDialogs::Kind::Critical);
    // Only the start of the text is fixed; anything after the line break is not checked.
    QVERIFY(dialogs.messages()[1].text.startsWith("Error reading file\n"));
    // The start goes out and no data or finish follows. The presence check still runs because the
    // start was accepted.
    QCOMPARE(commandsReceived(*board), QList<quint32>{fpga::kStartCommand} + repeated(identify::kCommand, 6));
}

// A core application is enough, since no widget is created.
QTEST_GUILESS_MAIN(TestFpga)
#include "tst_fpga.moc"
