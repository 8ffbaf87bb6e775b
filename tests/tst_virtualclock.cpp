#include "comm/BoardLink.h"
#include "comm/KRVController.h"
#include "comm/Stopwatch.h"
#include "controllers/CreateController.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/Protocol.h"
#include "sim/BoardActivity.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/VirtualClock.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

Q_DECLARE_METATYPE(QList<krv::sim::Fault>)

namespace {

constexpr int kWaitMs = 500;

// One board and a link to it, as a driver holds one.
struct Bench
{
    explicit Bench(const QList<Fault>& faults)
    {
        board = simulator.addBoard(zeltaBoard("127.0.0.2"));
        for (const Fault& fault : faults)
            board->addFault(fault);
        started = simulator.start();
    }

    BoardSimulator simulator;
    SimulatedBoard* board = nullptr;
    bool started = false;
    BoardLink link{"127.0.0.1", ipv4::parse("127.0.0.2"), protocol::kBoardPort, protocol::kPacketMagic};
};

QList<Fault> stall(int realMs)
{
    return {{.kind = Fault::Kind::Stall, .delayMs = realMs}};
}

} // namespace

// The device tests' clock: time passes only when the simulated boards have nothing left to do, so a reply
// wait ends by time-out only when the board stays silent, however late the machine runs the board.
class TestVirtualClock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void replyWaits_data();
    void replyWaits();
    void settledOnlyOnceTheAnswerIsOnItsWay();
    void delayedReplyIsDueInBoardTime();
    void pollingWithoutPausesStillEnds();
    void longSilenceTakesLittleRealTime();
};

void TestVirtualClock::replyWaits_data()
{
    QTest::addColumn<bool>("virtualTime");
    QTest::addColumn<bool>("restarting");
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<int>("result");
    // The virtual time the wait took: at least, and at most for an answer (a time-out may overshoot).
    QTest::addColumn<int>("fromMs");
    QTest::addColumn<int>("toMs");

    const int success = int(WaitResult::Success);
    const int timedOut = int(WaitResult::TimedOut);
    const QList<Fault> none;
    // The board's thread is held up for 300 ms of real time: 15 s of a 50-times clock, nothing of board time.
    QTest::newRow("answer after a real stall") << true << false << stall(300) << success << 0 << 20;
    QTest::newRow("answer after a real stall, clock 50 times as fast")
        << false << false << stall(300) << timedOut << 0 << 0;
    QTest::newRow("answer after a real stall of 1.5 s") << true << false << stall(1500) << success << 0 << 20;
    QTest::newRow("no answer after a real stall")
        << true << false << QList<Fault>{{.kind = Fault::Kind::Stall, .delayMs = 300}, {.kind = Fault::Kind::Drop}}
        << timedOut << kWaitMs << 0;
    QTest::newRow("no answer") << true << false << QList<Fault>{{.kind = Fault::Kind::Drop}} << timedOut << kWaitMs
                               << 0;
    QTest::newRow("restarting board") << true << true << none << timedOut << kWaitMs << 0;
    QTest::newRow("answer 480 ms late in board time")
        << true << false << QList<Fault>{{.kind = Fault::Kind::Delay, .delayMs = 480}} << success << 480 << 491;
    QTest::newRow("answer 520 ms late in board time")
        << true << false << QList<Fault>{{.kind = Fault::Kind::Delay, .delayMs = 520}} << timedOut << kWaitMs << 0;
    QTest::newRow("late answer after a real stall")
        << true << false
        << QList<Fault>{{.kind = Fault::Kind::Stall, .delayMs = 300}, {.kind = Fault::Kind::Delay, .delayMs = 490}}
        << success << 490 << 501;
}

void TestVirtualClock::replyWaits()
{
    QFETCH(bool, virtualTime);
    QFETCH(bool, restarting);
    QFETCH(QList<Fault>, faults);
    QFETCH(int, result);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);

    VirtualClock virtualClock;
    ScaledClock fastClock(50.0);
    const ClockOverride installed(virtualTime ? static_cast<Clock&>(virtualClock) : fastClock);
    Bench bench(faults);
    QVERIFY(bench.started);
    if (restarting) {
        bench.board->setRestartDelayMs(60000);
        QVERIFY(bench.link.send(bootloader::rebootRequest(protocol::kPacketMagic)));
        QVERIFY(bench.board->waitForReceived(1, 5000));
        QTRY_VERIFY(bench.board->restarting()); // once the board has acted on it
    }

    const double startMs = virtualClock.nowMs();
    QVERIFY(bench.link.send(identify::request()));
    const Reply reply = bench.link.await(identify::kCommand, ReplyRule::reply(kWaitMs));
    QCOMPARE(int(reply.result), result);
    if (reply.result == WaitResult::Success)
        QCOMPARE(protocol::PacketView(reply.bytes).code(), protocol::successCode(identify::kCommand));
    if (!virtualTime)
        return;
    // Read without moving time on: what the wait itself took.
    const double elapsedMs = virtualClock.nowMs() - startMs;
    QVERIFY2(elapsedMs >= fromMs, qPrintable(QString::number(elapsedMs)));
    if (reply.result == WaitResult::Success)
        QVERIFY2(elapsedMs <= toMs, qPrintable(QString::number(elapsedMs)));
    QCOMPARE(virtualClock.unsettledPauses(), 0);
}

void TestVirtualClock::settledOnlyOnceTheAnswerIsOnItsWay()
{
    VirtualClock clock;
    const ClockOverride installed(clock);
    Bench bench(stall(300));
    QVERIFY(bench.started);
    QVERIFY(BoardActivity::settled());

    QVERIFY(bench.link.send(identify::request()));
    // Unread, then in the board's hands for 300 ms: not settled, and time stands still meanwhile.
    QVERIFY(!BoardActivity::settled());
    QVERIFY(bench.board->waitForReceived(1, 5000));
    QVERIFY(!BoardActivity::settled());
    const qint64 before = clock.ticks();
    QCOMPARE(clock.ticks(), before);

    // Once settled, the answer already waits at the program's socket.
    QTRY_VERIFY_WITH_TIMEOUT(BoardActivity::settled(), 10000);
    QVERIFY(bench.link.waitForDatagram(0));
}

void TestVirtualClock::delayedReplyIsDueInBoardTime()
{
    VirtualClock clock;
    const ClockOverride installed(clock);
    Bench bench({{.kind = Fault::Kind::Delay, .delayMs = 400}});
    QVERIFY(bench.started);
    clock.sleepMs(1000);

    QVERIFY(bench.link.send(identify::request()));
    QVERIFY(bench.board->waitForReceived(1, 5000));
    QTRY_VERIFY(BoardActivity::settled());
    QCOMPARE(BoardActivity::nextReplyDueUs(), qint64(1'400'000));
    QVERIFY(!bench.link.waitForDatagram(0));

    // A pause of a second stops at the reply's due time until the board has sent it, then goes on.
    clock.sleepMs(1000);
    QCOMPARE(clock.nowMs(), 2000.0);
    QVERIFY(bench.link.waitForDatagram(0));
    QCOMPARE(BoardActivity::nextReplyDueUs(), BoardActivity::kNothingDue);
    QCOMPARE(clock.unsettledPauses(), 0);
}

void TestVirtualClock::pollingWithoutPausesStillEnds()
{
    // Some waits poll the socket in real time and read the clock without pausing (the gateway's read-back):
    // with the board silent they must still end, and soon.
    VirtualClock clock;
    const ClockOverride installed(clock);
    Bench bench({{.kind = Fault::Kind::Drop}});
    QVERIFY(bench.started);
    QVERIFY(bench.link.send(identify::request()));
    QVERIFY(bench.board->waitForReceived(1, 5000));

    QElapsedTimer real;
    real.start();
    Stopwatch silence;
    silence.start();
    while (silence.elapsedMs() < 500.0 && !real.hasExpired(60000))
        bench.link.waitForDatagram(1000);
    QVERIFY2(silence.elapsedMs() >= 500.0, qPrintable(QString::number(real.elapsed())));
    qInfo("500 ms of silence polled in %lld ms of real time", real.elapsed());
}

void TestVirtualClock::longSilenceTakesLittleRealTime()
{
    VirtualClock clock;
    const ClockOverride installed(clock);
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    board->addFault({.kind = Fault::Kind::Drop});
    KRV_START_SIMULATOR(simulator);
    const auto controller = createController(identityOf(board->setup()));

    QElapsedTimer real;
    real.start();
    QVERIFY(!controller->checkPresence(200000));
    QVERIFY(clock.nowMs() >= 200000.0);
    QVERIFY(board->receivedCount(identify::kCommand) >= 1);
    qInfo("a 200 s presence check on a silent board: %lld ms of real time", real.elapsed());
}

QTEST_MAIN(TestVirtualClock)
#include "tst_virtualclock.moc"
