/*
 * Tests the controller's reboot, switch-to-loader and enableEcatLoopback calls, each against one
 * simulated board started through DeviceFixture and KRV_START_BOARD. A case queues the scripted
 * dialog answers, makes the call, and checks three things once it returns: the summaries of the
 * boxes shown, the datagrams the board received, and the mode the board is in. The first datagram
 * is compared byte for byte with the expected request. Every later one must be an identify request
 * from the presence check that follows a restart, so the total is always 1 plus the identify
 * count. Faults added to the board before the call shape the failing replies.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/IdentifyPacket.h"
#include "seams/Clock.h"
#include "support/DeviceFixture.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/SignalValues.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QSignalSpy>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

// Lets a QTest data column and QFETCH carry a Fault by value, which failedRestarts relies on.
Q_DECLARE_METATYPE(krv::sim::Fault)

namespace {

// Expected box summaries, compared whole against summaries(); kRebootFailed is the only one here
// with text between the two bars.
const QString kSwitchWarning = "W||WARNING: You are going to switch the board into Upgrade Mode.\n"
                               "Normal Board Operations will be interrupted.\nDo you want to continue?";
const QString kComplete = "I||Operation Complete";
const QString kMissing = "W||Device went missing! Click Scan to find available devices on the network";
const QString kRebootFailed = "W|Boot Loader|Error Rebooting, No response from Board";
const QString kNoResponse = "W||No Response from Device. Please try again";

// Lets one data-driven body cover both restart calls; run() turns the row's value into the
// matching controller call.
enum class Operation { Reboot, Switch };

void run(KRVController& controller, Operation operation)
{
    if (operation == Operation::Reboot)
        controller.rebootDevice();
    else
        controller.switchToLoader();
}

} // namespace

// Needed for the same reason as Fault above: the data rows store an Operation in a column.
Q_DECLARE_METATYPE(Operation)

// Restarts run against simulated boards that go silent for 300 ms of their time after acknowledging, on the
// fixture's virtual clock: the 20 s wait for the board takes little real time.
class TestRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }

    void boardComesBackInTheOtherMode_data();
    void boardComesBackInTheOtherMode();
    void boardThatDoesNotComeBackIsMissing();
    void cancelledSwitchSendsNothing();
    void failedRestarts_data();
    void failedRestarts();
    void ecatLoopback_data();
    void ecatLoopback();
};

// Each row pairs a board kind and an operation with the exact first datagram the board must
// receive and the mode it must end in.
void TestRestart::boardComesBackInTheOtherMode_data()
{
    QTest::addColumn<bool>("generic");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("bootLoaderAfter");

    // The reboot request as it must appear on the wire; the switch request below differs from it
    // in two of its three words.
    const QByteArray reboot = QByteArray::fromHex("BB2143AA"
                                                  "A4900000"
                                                  "99EFCDAB");
    const QByteArray toLoader = QByteArray::fromHex("BB2143AA"
                                                    "A9900000"
                                                    "00000000");
    QTest::newRow("zelta reboot") << false << Operation::Reboot << reboot << false;
    QTest::newRow("zelta switch") << false << Operation::Switch << toLoader << true;
    QTest::newRow("generic reboot") << true << Operation::Reboot << reboot << false;
    QTest::newRow("generic switch") << true << Operation::Switch << toLoader << true;
}

void TestRestart::boardComesBackInTheOtherMode()
{
    QFETCH(bool, generic);
    QFETCH(Operation, operation);
    QFETCH(QByteArray, request);
    QFETCH(bool, bootLoaderAfter);

    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    // Answers the upgrade-mode warning in the switch rows, which is the only question these
    // operations ask.
    dialogs.answerNext(UserDialogs::Ok);
    BoardSetup setup = generic ? genericBoard("127.0.0.2") : zeltaBoard("127.0.0.2");
    // The board starts in the opposite mode from the one expected afterwards: switch rows start in
    // Firmware and end in BootLoader, reboot rows start in BootLoader and end in Firmware.
    setup.mode = bootLoaderAfter ? BoardMode::Firmware : BoardMode::BootLoader;
    setup.restartDelayMs = 300;
    KRV_START_BOARD(fixture, setup, {});
    SimulatedBoard* board = fixture.board();

    KRVController* const controller = fixture.controller();
    // firmwareOpEnabled must fire exactly once, carrying true only when the board came back in the
    // boot loader.
    QSignalSpy firmwareOps(controller, &KRVController::firmwareOpEnabled);
    run(*controller, operation);

    QStringList expected{kComplete};
    // Only the switch asks before sending anything, and it offers both Ok and Cancel.
    if (operation == Operation::Switch) {
        expected.prepend(kSwitchWarning);
        QCOMPARE(dialogs.messages()[0].buttons, UserDialogs::Buttons(UserDialogs::Ok) | UserDialogs::Cancel);
    }
    QCOMPARE(summaries(dialogs.messages()), expected);
    QCOMPARE(flags(firmwareOps), QList<bool>{bootLoaderAfter});
    QCOMPARE(board->mode(), bootLoaderAfter ? BoardMode::BootLoader : BoardMode::Firmware);

    const QList<ReceivedDatagram> received = board->received();
    // The restart request goes straight to the board's address, not as a broadcast.
    QCOMPARE(received[0].bytes, request);
    QVERIFY(!received[0].broadcast);
    const int identifies = board->receivedCount(identify::kCommand);
    QCOMPARE(board->receivedCount(), 1 + identifies);
    if (generic) {
        // The generic check stops at its first answer, and the board said nothing while it restarted.
        QVERIFY2(identifies > 1, qPrintable(QString::number(identifies)));
        QVERIFY(!board->restarting());
    } else {
        // The ZELTA check goes on asking for the whole 20 s wait, one identify every 500 ms: 20000
        // / 500 = 40 requests, even though the board is back after 300 ms.
        QCOMPARE(identifies, 20000 / 500);
    }
}

void TestRestart::boardThatDoesNotComeBackIsMissing()
{
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    BoardSetup setup = zeltaBoard("127.0.0.2");
    // The silence outlasts the 20 s wait, so every one of the check's 40 identifies goes
    // unanswered and the board is reported missing.
    setup.restartDelayMs = 60000;
    KRV_START_BOARD(fixture, setup, {});
    SimulatedBoard* board = fixture.board();

    KRVController* const controller = fixture.controller();
    controller->rebootDevice();
    QCOMPARE(summaries(dialogs.messages()), QStringList{kMissing});
    QVERIFY(!controller->isPresent());
    QCOMPARE(board->receivedCount(identify::kCommand), 40);
}

void TestRestart::cancelledSwitchSendsNothing()
{
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    KRVController* const controller = fixture.controller();
    controller->switchToLoader(); // the scripted user answers Cancel
    QCOMPARE(summaries(dialogs.messages()), QStringList{kSwitchWarning});
    // Nothing at all reaches the board within 100 ms of the cancelled question.
    QVERIFY(!board->waitForReceived(1, 100));
}

void TestRestart::failedRestarts_data()
{
    QTest::addColumn<bool>("gateway"); // on the gateway's own port, 62100
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("presenceRequests");

    // Each fault hits only the first reply to the row's command: one is lost, or one comes back as
    // an error with code 100.
    const Fault drop{.kind = Fault::Kind::Drop, .count = 1};
    const Fault refused{.kind = Fault::Kind::ErrorReply, .count = 1, .errorCode = 100};
    // The gateway and the plain board are held to the same expectations row for row.
    for (const bool gateway : {false, true}) {
        const QString board = QString::fromLatin1(gateway ? "gateway " : "");
        // A failed reboot only says so; a failed switch looks for the board for 2 s.
        QTest::newRow(qPrintable(board + "reboot unanswered"))
            << gateway << Operation::Reboot << drop << QStringList{kNoResponse, kRebootFailed} << 0;
        QTest::newRow(qPrintable(board + "reboot refused"))
            << gateway << Operation::Reboot << refused
            << QStringList{"W||Error with response! Code=100", kRebootFailed} << 0;
        // Four presence requests: a 2 s search at one request per 500 ms gives 2000 / 500 = 4.
        QTest::newRow(qPrintable(board + "switch unanswered"))
            << gateway << Operation::Switch << drop << QStringList{kSwitchWarning, kNoResponse} << 4;
        QTest::newRow(qPrintable(board + "switch refused"))
            << gateway << Operation::Switch << refused
            << QStringList{kSwitchWarning, "W||Error with response! Code=100", "C||Error: Unsupported Command."} << 4;
    }
}

void TestRestart::failedRestarts()
{
    QFETCH(bool, gateway);
    QFETCH(Operation, operation);
    QFETCH(Fault, fault);
    QFETCH(QStringList, shown);
    QFETCH(int, presenceRequests);

    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    dialogs.answerNext(UserDialogs::Ok);
    BoardSetup setup = gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2");
    setup.restartDelayMs = 0; // the simulated board acts on the request whatever its reply: let it be back at once
    KRV_START_BOARD(fixture, setup, {});
    SimulatedBoard* board = fixture.board();
    // The command is filled in here, so a single Fault per row targets whichever request that
    // row's operation sends.
    fault.command = operation == Operation::Reboot ? bootloader::kRebootCommand : bootloader::kSwitchCommand;
    board->addFault(fault);

    KRVController* const controller = fixture.controller();
    run(*controller, operation);
    QCOMPARE(summaries(dialogs.messages()), shown);
    QCOMPARE(board->receivedCount(identify::kCommand), presenceRequests);
    // Besides the failed request and the presence requests, nothing else was sent to the board.
    QCOMPARE(board->receivedCount(), 1 + presenceRequests);
    // A failed restart leaves the board counted present, and the simulated board is not left
    // mid-restart.
    QVERIFY(controller->isPresent());
    QVERIFY(!board->restarting());
}

void TestRestart::ecatLoopback_data()
{
    // port is passed straight to enableEcatLoopback; received is how many datagrams the board must
    // get.
    QTest::addColumn<int>("port");
    QTest::addColumn<std::optional<Fault>>("fault");
    QTest::addColumn<int>("received");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("board's port") << 62095 << std::optional<Fault>{} << 1 << QStringList{};
    QTest::newRow("refused") << 62095 << std::optional<Fault>{Fault{.kind = Fault::Kind::ErrorReply, .errorCode = 100}}
                             << 1 << QStringList{"W||Error with response! Code=100"};
    // No one answers on 62096, so the request goes unanswered and the no-response warning is the
    // only box.
    QTest::newRow("port nobody listens on") << 62096 << std::optional<Fault>{} << 0 << QStringList{kNoResponse};
    // Values no UDP port can have would otherwise be cut down to some other port.
    QTest::newRow("port 0") << 0 << std::optional<Fault>{} << 0 << QStringList{};
    // 62095 + 65536 cut to 16 bits would be 62095, the board's own port; here nothing may be sent
    // and no box shown.
    QTest::newRow("past the last port") << 62095 + 65536 << std::optional<Fault>{} << 0 << QStringList{};
}

void TestRestart::ecatLoopback()
{
    QFETCH(int, port);
    QFETCH(std::optional<Fault>, fault);
    QFETCH(int, received);
    QFETCH(QStringList, shown);

    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    if (fault)
        board->addFault(*fault);

    KRVController* const controller = fixture.controller();
    controller->enableEcatLoopback(port);
    QCOMPARE(summaries(dialogs.messages()), shown);
    // The result is ignored: the call only gives a datagram time to arrive before counting, and
    // rows that expect none spend the full 50 ms here.
    board->waitForReceived(1, 50);
    QCOMPARE(board->receivedCount(), received);
    if (received > 0)
        QCOMPARE(board->received()[0].bytes, QByteArray::fromHex("BB2143AA"
                                                                 "AAB10000"
                                                                 "00000000"));
    // The board's loopback flag follows the arrival of the request, so it is set in the refused
    // row as well.
    QCOMPARE(board->ecatLoopback(), received > 0);
}

QTEST_GUILESS_MAIN(TestRestart)
#include "tst_restart.moc"
