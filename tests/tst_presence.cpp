/*
 * Drives KRVController::checkPresence against one simulated board per test, built by
 * DeviceFixture, and checks four things: how many identify requests a given argument sends, how
 * injected faults (dropped, duplicated and error replies) change the result, which dialog the user
 * sees, and what firmwareOpEnabled reports. ZELTA and gateway boards take the argument as a
 * timeout split into 500 ms attempts. The generic board takes it as a count of attempts and stops
 * at the first answer. Once a check has failed, the same controller fails every later check
 * without sending anything.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "protocol/IdentifyPacket.h"
#include "seams/Clock.h"
#include "support/DeviceFixture.h"
#include "support/NetworkSetup.h"
#include "support/SignalValues.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QSignalSpy>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// The one warning text for a board that does not answer; every silent-board test expects it
// exactly once, however many checks follow.
const QString kMissing = QStringLiteral("Device went missing! Click Scan to find available devices on the network");

} // namespace

// The presence checks run for real against simulated boards, on the fixture's virtual clock: the 500 ms
// attempts of a 20 s check take no real time, and the generic check's attempts, only 10 ms apart, see the
// board's answer whenever it gave one, however late the machine runs the board.
class TestPresence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }

    void everyAttemptRuns_data();
    void everyAttemptRuns();
    void lateRepliesWaitingBeforeTheCheckDoNotCount();
    void lastAttemptDecides();
    void missingBoardIsReportedOnce();
    void errorReplyShowsTheBoardsText();
    void genericAttempts_data();
    void genericAttempts();
    void genericMissingBoardIsReportedOnce();
};

// Each timeout is split into 500 ms attempts and the division truncates: 20000 gives 40, 1000
// gives 2, and 1499 also gives 2 rather than 3.
void TestPresence::everyAttemptRuns_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("bootLoader");
    QTest::addColumn<int>("requests");

    QTest::newRow("zelta 20 s") << false << 20000 << false << 40;
    QTest::newRow("zelta in boot loader 1 s") << false << 1000 << true << 2;
    QTest::newRow("zelta 1.4 s") << false << 1499 << false << 2;
    QTest::newRow("gateway 3 s on its own port") << true << 3000 << false << 6;
}

void TestPresence::everyAttemptRuns()
{
    QFETCH(bool, gateway);
    QFETCH(int, timeoutMs);
    QFETCH(bool, bootLoader);
    QFETCH(int, requests);

    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    BoardSetup setup = gateway
                           ? gatewayBoard("127.0.0.2")
                           : zeltaBoard("127.0.0.2", 0xA410, bootLoader ? BoardMode::BootLoader : BoardMode::Firmware);
    KRV_START_BOARD(fixture, setup, {});
    SimulatedBoard* board = fixture.board();

    KRVController* const controller = fixture.controller();
    QSignalSpy progress(controller, &KRVController::progressValueChanged);
    QSignalSpy firmwareOps(controller, &KRVController::firmwareOpEnabled);
    // A board that answers every attempt still receives all of them, because the check does not
    // stop early, unlike the generic check below.
    QVERIFY(controller->checkPresence(timeoutMs));
    QCOMPARE(board->receivedCount(identify::kCommand), requests);
    // The total equals the identify count, so a presence check sends nothing but identify
    // requests.
    QCOMPARE(board->receivedCount(), requests);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(0).toInt(), 0);
    // firmwareOpEnabled is emitted once, carrying true only for the board in its boot loader.
    QCOMPARE(flags(firmwareOps), QList<bool>{bootLoader});
    QVERIFY(dialogs.messages().isEmpty());
}

void TestPresence::lateRepliesWaitingBeforeTheCheckDoNotCount()
{
    // The board answers the first check twice; the second copy waits in the controller's socket. The board
    // then falls silent: a check of one attempt must not take that old copy for a sign of life.
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    // With count 1, only the first identify is answered twice.
    board->addFault({.kind = Fault::Kind::Duplicate, .command = identify::kCommand, .count = 1});
    KRVController* const controller = fixture.controller();

    QVERIFY(controller->checkPresence(500));
    QTest::qWait(100); // the copy has arrived by now
    board->addFault({.kind = Fault::Kind::Drop});

    // A 500 ms check makes a single attempt, so if the stale duplicate were accepted, this check
    // would pass.
    QVERIFY(!controller->checkPresence(500));
    QCOMPARE(board->receivedCount(identify::kCommand), 2);
    QCOMPARE(dialogs.messageTexts(), QStringList{kMissing});
}

void TestPresence::lastAttemptDecides()
{
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    // 2000 ms gives four attempts; the first three are answered, yet the check fails because only
    // the last attempt's outcome counts.
    board->addFault({.kind = Fault::Kind::Drop, .skip = 3, .count = 1}); // the fourth and last goes unanswered

    KRVController* const controller = fixture.controller();
    QSignalSpy firmwareOps(controller, &KRVController::firmwareOpEnabled);
    QVERIFY(!controller->checkPresence(2000));
    QCOMPARE(board->receivedCount(), 4);
    QCOMPARE(dialogs.messageTexts(), QStringList{kMissing});
    // Silence is reported as a Warning with no title, unlike an error reply, which is Critical.
    QCOMPARE(dialogs.messages()[0].kind, UserDialogs::Kind::Warning);
    QCOMPARE(dialogs.messages()[0].title, QString());
    QCOMPARE(flags(firmwareOps), QList<bool>{false});
    QVERIFY(!controller->isPresent());

    // An early silence followed by an answer is a board that is there.
    board->clearFaults();
    board->addFault({.kind = Fault::Kind::Drop, .count = 1});
    // A fresh controller for the same board is needed here, since this controller now fails every
    // check at once.
    const auto second = createController(identityOf(board->setup()));
    // 1000 ms gives two attempts; the first is dropped and the second answered, which is enough.
    QVERIFY(second->checkPresence(1000));
}

void TestPresence::missingBoardIsReportedOnce()
{
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, gatewayBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    board->addFault({.kind = Fault::Kind::Drop});

    KRVController* const controller = fixture.controller();
    QVERIFY(!controller->checkPresence(1000));
    // The gateway also uses 500 ms attempts: 1000 ms gives two requests.
    QCOMPARE(board->receivedCount(), 2);
    // The spies are created only after the failed check, so they record nothing but what the later
    // checks emit.
    QSignalSpy progress(controller, &KRVController::progressValueChanged);
    QSignalSpy firmwareOps(controller, &KRVController::firmwareOpEnabled);
    // Later checks fail at once: nothing sent, emitted or shown, even when the board is back.
    board->clearFaults();
    QVERIFY(!controller->checkPresence(20000));
    QVERIFY(!controller->checkPresence(1000));
    // The count is still two: neither later check sent a request, even though the board would now
    // answer.
    QCOMPARE(board->receivedCount(), 2);
    QCOMPARE(progress.size(), 0);
    QCOMPARE(firmwareOps.size(), 0);
    QCOMPARE(dialogs.messageTexts(), QStringList{kMissing});
}

void TestPresence::errorReplyShowsTheBoardsText()
{
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    // The dialog shows the board's own text for this error code rather than the missing-board
    // warning.
    board->addFault({.kind = Fault::Kind::ErrorReply, .errorCode = 0x00010064});

    KRVController* const controller = fixture.controller();
    QVERIFY(!controller->checkPresence(1000));
    QCOMPARE(dialogs.messages().size(), 1);
    QCOMPARE(dialogs.messages()[0].kind, UserDialogs::Kind::Critical);
    QCOMPARE(dialogs.messages()[0].text, QStringLiteral("Error: Unsupported Command."));
    QVERIFY(!controller->isPresent());
}

void TestPresence::genericAttempts_data()
{
    QTest::addColumn<int>("attempts");
    // A count of -1 keeps the fault active for every request.
    QTest::addColumn<int>("silentRequests"); // how many requests go unanswered first; -1: all
    QTest::addColumn<bool>("errorReplies");  // the board answers with error replies instead of silence
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("requests");

    // For the generic board the argument counts attempts: 3 attempts send 3 requests, and 0 sends
    // none and fails.
    QTest::newRow("silent board, 3 attempts") << 3 << -1 << false << false << 3;
    QTest::newRow("zero attempts") << 0 << 0 << false << false << 0;
    // Attempts stop at the first answer: with one silent request, 1000 attempts send only 2.
    QTest::newRow("answers the second request") << 1000 << 1 << false << true << 2;
    QTest::newRow("answers at once") << 20000 << 0 << false << true << 1;
    // An error reply is treated like no reply, so all four attempts are used.
    QTest::newRow("error replies count as silence") << 4 << -1 << true << false << 4;
}

void TestPresence::genericAttempts()
{
    QFETCH(int, attempts);
    QFETCH(int, silentRequests);
    QFETCH(bool, errorReplies);
    QFETCH(bool, present);
    QFETCH(int, requests);

    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, genericBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    if (silentRequests != 0) {
        // The error code matters only when errorReplies is set; a Drop fault ignores it.
        board->addFault({.kind = errorReplies ? Fault::Kind::ErrorReply : Fault::Kind::Drop,
                         .count = silentRequests,
                         .errorCode = 103});
    }

    KRVController* const controller = fixture.controller();
    QCOMPARE(controller->deviceTypeName(), std::string("Generic Device"));
    QSignalSpy firmwareOps(controller, &KRVController::firmwareOpEnabled);
    QCOMPARE(controller->checkPresence(attempts).succeeded(), present);
    // The board receives requests on its own thread and may not have counted the last one yet when
    // checkPresence returns, so this waits up to 1000 ms for the expected number.
    QVERIFY(board->waitForReceived(requests, 1000));
    QCOMPARE(board->receivedCount(), requests);
    QCOMPARE(controller->isPresent(), present);
    // A generic board never enables firmware operations, whether it answers or not.
    QCOMPARE(flags(firmwareOps), QList<bool>{false});
    // A board that does not answer is reported in the same words whatever it sent; no error text.
    QCOMPARE(dialogs.messageTexts(), present ? QStringList{} : QStringList{kMissing});
}

void TestPresence::genericMissingBoardIsReportedOnce()
{
    DeviceFixture fixture;
    ScriptedDialogs& dialogs = fixture.dialogs();
    KRV_START_BOARD(fixture, genericBoard("127.0.0.2"), {});
    SimulatedBoard* board = fixture.board();
    board->addFault({.kind = Fault::Kind::Drop, .count = 2});
    KRVController* const controller = fixture.controller();
    // Two attempts, both dropped: the board is marked missing after exactly two requests.
    QVERIFY(!controller->checkPresence(2));
    // This check sends nothing, shown by the unchanged count of two, and raises no second warning.
    QVERIFY(!controller->checkPresence(2000));
    QCOMPARE(board->receivedCount(), 2);
    QCOMPARE(dialogs.messageTexts(), QStringList{kMissing});
}

QTEST_GUILESS_MAIN(TestPresence)
#include "tst_presence.moc"
