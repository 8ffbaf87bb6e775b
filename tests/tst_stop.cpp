#include "app/MainWindow.h"
#include "comm/KRVController.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/IdentifyPacket.h"
#include "support/DeviceFixture.h"
#include "comm/OperationRunner.h"
#include "firmware/FirmwareImage.h"
#include "protocol/FlashPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/ReadFlashPacket.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/Widgets.h"
#include "support/WindowLock.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

enum class Operation { ZeltaFlash, GatewayFlash, GatewayVerify, Fpga };
enum class LongWait { FpgaFinishSilent, FpgaFinishBusy, RestartWait, PresenceCheck };

QByteArray loadedBytes()
{
    const FirmwareImage& image = FirmwareImage::instance();
    return QByteArray(image.bytes().data(), image.length());
}

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(LongWait)

// Stop beside the progress bar ends a flash download, a verification or an FPGA download at its next block,
// on the real clock against a simulated board: one box names the block reached and the state the board was
// left in, the window unlocks, and the same operation then runs to its end.
class TestStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init() { FirmwareImage::instance().clear(); }
    void stopMidOperation_data();
    void stopMidOperation();
    void stopIsOfferedOnlyWhileAStoppableOperationRuns();
    void stopEndsLongWaits_data();
    void stopEndsLongWaits();
};

void TestStop::stopMidOperation_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<quint32>("command"); // the command of the operation's blocks
    QTest::addColumn<QString>("stoppedBox");

    QTest::newRow("ZELTA flash") << Operation::ZeltaFlash << flash::kBlockCommand
                                 << "W\\|\\|Programming stopped after block (\\d+) of 151: the board stays in its boot "
                                    "loader; program it again.";
    QTest::newRow("gateway flash")
        << Operation::GatewayFlash << flash::kBlockCommand
        << "W\\|\\|Programming stopped after block (\\d+) of 151: the board stays in its boot "
           "loader; program it again.";
    QTest::newRow("gateway verification")
        << Operation::GatewayVerify << readflash::kCommand
        << "W\\|\\|Verification stopped after block (\\d+) of 151: the flash was not verified.";
    QTest::newRow("FPGA download")
        << Operation::Fpga << fpga::kDataCommand
        << "W\\|\\|FPGA programming stopped after block (\\d+) of 151: the FPGA holds part of "
           "the file; program it again.";
}

void TestStop::stopMidOperation()
{
    QFETCH(Operation, operation);
    QFETCH(quint32, command);
    QFETCH(QString, stoppedBox);

    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    BoardSimulator simulator;
    const bool gateway = operation == Operation::GatewayFlash || operation == Operation::GatewayVerify;
    BoardSetup setup = gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2");
    setup.mode = BoardMode::BootLoader; // the panel offers programming in the boot loader only
    SimulatedBoard* board = simulator.addBoard(setup);
    // A block every 10 ms or more, so that Stop comes mid-way.
    if (operation == Operation::Fpga || operation == Operation::GatewayVerify)
        board->addFault({.kind = Fault::Kind::Delay, .command = command, .delayMs = 10});
    KRV_START_SIMULATOR(simulator);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OperationRunner& runner = window.operationRunner();
    QTest::mouseClick(buttonOf(window, "scanButton"), Qt::LeftButton);
    QVERIFY(runner.waitUntilIdle(10000));
    window.findChild<QTableView*>(QStringLiteral("deviceTable"))->selectRow(0);
    QVERIFY(runner.waitUntilIdle(10000));
    QPushButton* stop = buttonOf(window, "stopButton");
    QVERIFY(stop);
    QVERIFY(!stop->isEnabled());

    // 151 blocks of 512 bytes: the image's 150 and its header's, the FPGA file's 150 and an empty last one.
    const char* startButton = "fpgaFastProgButton";
    QList<UserDialogs::Button> answers{UserDialogs::Ok}; // the power warning
    const QString fpgaFile = writeFile(dir, "fpga.bin", QByteArray(150 * 512, '\x3C'));
    if (operation != Operation::Fpga) {
        dialogs.chooseFileNext(writeFile(dir, "image.bin",
                                         gateway ? gatewayImageFile(160 + 150 * 512, "0215")
                                                 : zeltaImageFile(160 + 150 * 512, "A410", "0346")));
        QTest::mouseClick(buttonOf(window, "loadFileButton"), Qt::LeftButton);
        QVERIFY(runner.waitUntilIdle(10000));
        QVERIFY(FirmwareImage::instance().isLoaded());
        startButton = "programFlashButton";
        if (operation == Operation::GatewayVerify) {
            board->setFlashContents(loadedBytes());
            startButton = "verifyFlashButton";
            answers.clear();
        }
    }
    dialogs.clear();
    if (operation == Operation::Fpga)
        dialogs.chooseFileNext(fpgaFile);
    for (UserDialogs::Button answer : std::as_const(answers))
        dialogs.answerNext(answer);

    QTest::mouseClick(buttonOf(window, startButton), Qt::LeftButton);
    QVERIFY(runner.isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(board->receivedCount(command) >= 10, 10000);
    QVERIFY(stop->isEnabled());
    QVERIFY(windowLocked(window)); // all but Stop
    const int sentAtStop = board->receivedCount(command);
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!stop->isEnabled()); // asked once
    QVERIFY(runner.waitUntilIdle(10000));

    // At most the block on its way when Stop was pressed went out after it; nothing ended the operation.
    QTest::qWait(100);
    const int sent = board->receivedCount(command);
    QVERIFY2(sent <= sentAtStop + 1, qPrintable(QStringLiteral("%1 after %2").arg(sent).arg(sentAtStop)));
    QCOMPARE(board->receivedCount(flash::kEndCommand), 0);
    QCOMPARE(board->receivedCount(fpga::kFinishCommand), 0);
    const QStringList shown = summaries(dialogs.messages());
    QVERIFY2(!shown.isEmpty(), "no box");
    const QRegularExpressionMatch reached =
        QRegularExpression(QRegularExpression::anchoredPattern(stoppedBox)).match(shown.last());
    QVERIFY2(reached.hasMatch(), qPrintable(shown.join(u'/')));
    // The block reached is one the board took: the last sent, or the one before when its answer was cut off.
    const int block = reached.captured(1).toInt();
    QVERIFY2(block == sent || block == sent - 1, qPrintable(QStringLiteral("%1 of %2 sent").arg(block).arg(sent)));
    QVERIFY(windowUnlocked(window));
    QVERIFY(!stop->isEnabled());

    // The stop ended with the operation: the same operation now runs to its end.
    board->clearReceived();
    dialogs.clear();
    if (operation == Operation::Fpga)
        dialogs.chooseFileNext(fpgaFile);
    for (UserDialogs::Button answer : std::as_const(answers))
        dialogs.answerNext(answer);
    if (operation != Operation::GatewayVerify)
        dialogs.answerNext(UserDialogs::Ok); // the success box
    dialogs.answerNext(UserDialogs::Cancel); // no reboot
    QTest::mouseClick(buttonOf(window, startButton), Qt::LeftButton);
    QVERIFY(runner.waitUntilIdle(30000));
    const QString success =
        QString::fromLatin1(operation == Operation::Fpga            ? "I||SUCCESS: FPGA Programming Complete"
                            : operation == Operation::GatewayVerify ? "I||SUCCESS: Verification Complete"
                                                                    : "I||SUCCESS: Firmware Programming Complete");
    QVERIFY2(summaries(dialogs.messages()).join(u'/').contains(success),
             qPrintable(summaries(dialogs.messages()).join(u'/')));
    if (operation == Operation::Fpga)
        QCOMPARE(board->fpgaData(), QByteArray(150 * 512, '\x3C'));
    else
        QCOMPARE(board->flashContents(), loadedBytes());
}

void TestStop::stopIsOfferedOnlyWhileAStoppableOperationRuns()
{
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    simulator.addBoard(zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader));
    KRV_START_SIMULATOR(simulator);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OperationRunner& runner = window.operationRunner();
    QPushButton* stop = buttonOf(window, "stopButton");

    // A scan and a presence check cannot stop: Stop stays disabled while they run, and a close attempt says
    // only that the window waits.
    bool enabledWhileBusy = false;
    connect(&runner, &OperationRunner::busyChanged, stop,
            [&](bool busy) { enabledWhileBusy = enabledWhileBusy || (busy && stop->isEnabled()); });
    QTest::mouseClick(buttonOf(window, "scanButton"), Qt::LeftButton);
    QVERIFY(!stop->isEnabled());
    QVERIFY(!window.close());
    QVERIFY(runner.waitUntilIdle(10000));
    QVERIFY(!enabledWhileBusy);
    QCOMPARE(summaries(dialogs.messages()),
             QStringList{"I||An operation is still talking to a board: the window stays open until it has ended."});
}

QTEST_MAIN(TestStop)
#include "tst_stop.moc"

void TestStop::stopEndsLongWaits_data()
{
    QTest::addColumn<LongWait>("wait");
    QTest::addColumn<quint32>("command"); // what the board has received once the wait is under way
    QTest::addColumn<QString>("message"); // the stopped outcome's words: where the board was left

    const QString fpgaLeft = QStringLiteral("FPGA programming stopped: the FPGA holds part of the file; program it again");
    // Twenty unanswered finish polls of 10 s each, or a board that says busy for ever.
    QTest::newRow("FPGA finish never answered") << LongWait::FpgaFinishSilent << fpga::kFinishCommand << fpgaLeft;
    QTest::newRow("FPGA finish busy for ever") << LongWait::FpgaFinishBusy << fpga::kFinishCommand << fpgaLeft;
    // The 20 s wait for a board that restarts.
    QTest::newRow("restart wait") << LongWait::RestartWait << identify::kCommand
                                  << QStringLiteral("stopped while waiting for the board to restart: it took the "
                                                    "command and may still be restarting; click Scan to find it");
    QTest::newRow("presence check") << LongWait::PresenceCheck << identify::kCommand
                                    << QStringLiteral("stopped while checking that the board answers: it is not known "
                                                      "whether it is there; click Scan to find it");
}

void TestStop::stopEndsLongWaits()
{
    // On the real clock: a stop request from another thread ends each long wait within a poll, with Stopped.
    QFETCH(LongWait, wait);
    QFETCH(quint32, command);
    QFETCH(QString, message);

    DeviceFixture fixture(1.0);
    BoardSetup setup = zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader);
    QList<Fault> faults;
    if (wait == LongWait::FpgaFinishSilent)
        faults.append({.kind = Fault::Kind::Drop, .command = fpga::kFinishCommand});
    if (wait == LongWait::FpgaFinishBusy)
        setup.fpgaBusyReplies = -1;
    if (wait == LongWait::RestartWait)
        setup.restartDelayMs = 60000;
    if (wait == LongWait::PresenceCheck)
        faults.append({.kind = Fault::Kind::Drop, .command = identify::kCommand});
    KRV_START_BOARD(fixture, setup, faults);
    SimulatedBoard* board = fixture.board();
    KRVController& controller = *fixture.controller();
    const QString fpgaFile = fixture.writeFile(QStringLiteral("fpga.bin"), QByteArray(1000, '\x5A'));
    fixture.dialogs().answerNext(UserDialogs::Ok); // the FPGA power warning

    std::atomic<bool> finished{false};
    Outcome outcome;
    std::thread operation([&] {
        switch (wait) {
        case LongWait::FpgaFinishSilent:
        case LongWait::FpgaFinishBusy:
            outcome = controller.programFpga(fpga::kFastTarget, fpgaFile.toStdString());
            break;
        case LongWait::RestartWait:
            outcome = controller.rebootDevice();
            break;
        case LongWait::PresenceCheck:
            outcome = controller.checkPresence(20000);
            break;
        }
        finished.store(true);
    });
    // Well into the wait: the board has had the command more than once (or, restarting, is silent).
    const int under = wait == LongWait::FpgaFinishBusy ? 3 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(board->receivedCount(command) >= under || finished.load(), 10000);
    QTest::qWait(150);
    QVERIFY(!finished.load());
    QElapsedTimer sinceStop;
    sinceStop.start();
    controller.link().requestStop();
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
    const qint64 stoppedAfterMs = sinceStop.elapsed();
    operation.join();
    QVERIFY2(stoppedAfterMs < 300, qPrintable(QStringLiteral("%1 ms after the request").arg(stoppedAfterMs)));
    QCOMPARE(outcome.kind, Outcome::Kind::Stopped);
    QCOMPARE(outcome.message, message);
    // Nothing is said for the board in a box: the front end that asked for the stop tells the user.
    QVERIFY2(!summaries(fixture.dialogs().messages()).join(u'/').contains(QStringLiteral("missing")),
             qPrintable(summaries(fixture.dialogs().messages()).join(u'/')));
    QVERIFY(outcome.after.mode != BoardState::Mode::Missing);
    if (wait == LongWait::FpgaFinishSilent || wait == LongWait::FpgaFinishBusy)
        QCOMPARE(outcome.after.image, BoardState::Image::Partial);
}
