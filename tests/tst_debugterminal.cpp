#include "comm/UdpSocket.h"
#include "protocol/LogPacket.h"
#include "seams/Clock.h"
#include "support/FixedUtcClock.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"
#include "terminal/DebugTerminal.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <ctime>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

const QTime kNineFiveSeven(9, 5, 7, 42);
const QString kStamp = "9.5.7042:  ";
const QByteArray kLogRequest = QByteArray::fromHex("BB2143AA"
                                                   "F9900000"
                                                   "55CCAAFF");

// A log datagram of `size` bytes whose length field says `length`, text bytes 'x'.
QByteArray rawDatagram(int size, int length)
{
    QByteArray bytes(size, 'x');
    bytes.replace(0, 8, QByteArray(8, '\0'));
    if (size >= 10) {
        bytes[8] = char(length & 0xFF);
        bytes[9] = char(length >> 8);
    }
    return bytes;
}

// A receiver running on a thread of its own, as a terminal window runs it, and everything it emitted.
class RunningTerminal : public QObject
{
public:
    RunningTerminal()
    {
        receiver = new DebugTerminal;
        receiver->moveToThread(&thread);
        connect(receiver, &DebugTerminal::lineReceived, this, [this](const QString& text) { pieces.append(text); });
        connect(&thread, &QThread::finished, receiver, &QObject::deleteLater);
        thread.start();
    }
    ~RunningTerminal() override
    {
        receiver->stop();
        thread.requestInterruption();
        thread.quit();
        thread.wait();
    }

    void startClient(const QString& ip, int port)
    {
        DebugTerminal* const target = receiver;
        QMetaObject::invokeMethod(
            receiver, [target, ip, port] { target->startClient(ip, port); }, Qt::QueuedConnection);
    }

    QString text() const { return pieces.join(QString()); }
    bool waitForText(const QString& needle, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return text().contains(needle); }, timeoutMs);
    }
    // The local port of the n-th start line (counting from 0); 0 when there is none.
    int localPort(int n = 0) const
    {
        static const QRegularExpression startLine(
            R"(^>>>>>>>>>>>> Starting Debug Terminal: Remote [0-9.]+:\d+ \(Local (\d+)\) <<<<<<<<<<<<\n$)");
        for (const QString& piece : pieces) {
            const QRegularExpressionMatch match = startLine.match(piece);
            if (match.hasMatch() && n-- == 0)
                return match.captured(1).toInt();
        }
        return 0;
    }

    DebugTerminal* receiver = nullptr;
    QThread thread;
    QStringList pieces;
};

} // namespace

// The receiver against a simulated board on loopback: what it asks the board for, and what it makes of the
// log datagrams that come back.
class TestDebugTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void timeStamps_data();
    void timeStamps();
    void stampsComeFromTheUtcClock();
    void stampsFollowTheLinesAcrossDatagrams();
    void statusLineBreaksAnOpenLine();
    void datagramRules_data();
    void datagramRules();
    void onlyTheBoardsOwnDatagramsAreShown();
    void repeatsTheLogRequestUntilPaused_data();
    void repeatsTheLogRequestUntilPaused();
    void secondStartReplacesTheSocket();
    void socketFailureIsReported();
};

void TestDebugTerminal::initTestCase()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    // Local time five and a half hours off UTC, so that a stamp in local time cannot pass for UTC.
    qputenv("TZ", "KRV-05:30");
    tzset();
}

void TestDebugTerminal::timeStamps_data()
{
    QTest::addColumn<QTime>("utc");
    QTest::addColumn<QByteArray>("stamp");

    QTest::newRow("no leading zeros") << kNineFiveSeven << QByteArray("9.5.7042:  ");
    QTest::newRow("midnight") << QTime(0, 0, 0, 0) << QByteArray("0.0.0:  ");
    QTest::newRow("milliseconds only") << QTime(12, 0, 0, 5) << QByteArray("12.0.5:  ");
    QTest::newRow("last millisecond of the day") << QTime(23, 59, 59, 999) << QByteArray("23.59.59999:  ");
}

void TestDebugTerminal::timeStamps()
{
    QFETCH(QTime, utc);
    QFETCH(QByteArray, stamp);
    QCOMPARE(DebugTerminal::timeStamp(utc), stamp);
}

void TestDebugTerminal::stampsComeFromTheUtcClock()
{
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 5 * 3600 + 30 * 60);
    const QTime before = QDateTime::currentDateTimeUtc().time();
    const QTime reading = Clock::instance().utcTimeOfDay();
    const QTime after = QDateTime::currentDateTimeUtc().time();
    if (after < before)
        QSKIP("the UTC day changed during the test");
    QVERIFY2(before <= reading && reading <= after, qPrintable(reading.toString(u"HH:mm:ss.zzz")));
}

void TestDebugTerminal::stampsFollowTheLinesAcrossDatagrams()
{
    // Every clock reading is one second after the one before: each datagram's stamps show which reading
    // they came from.
    FixedUtcClock clock(kNineFiveSeven, 1000);
    const ClockOverride installed(clock);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    board->log().queueText("A\nB");
    board->log().queueText("C\n");
    board->log().queueText("D\n");
    KRV_START_SIMULATOR(simulator);

    RunningTerminal terminal;
    terminal.startClient("127.0.0.2", 62095);
    QVERIFY(terminal.waitForText("D\n"));
    QCOMPARE(terminal.pieces.mid(1), (QStringList{"9.5.7042:  A\n9.5.7042:  B", "C\n", "9.5.9042:  D\n"}));
}

void TestDebugTerminal::statusLineBreaksAnOpenLine()
{
    FixedUtcClock clock(kNineFiveSeven);
    const ClockOverride installed(clock);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    board->log().queueText("A");
    KRV_START_SIMULATOR(simulator);

    RunningTerminal terminal;
    terminal.startClient("127.0.0.2", 62095);
    QVERIFY(terminal.waitForText(kStamp + "A"));
    // Called from this thread, as the window calls them, while the receiver's loop runs.
    terminal.receiver->pause();
    terminal.receiver->resume();
    board->log().queueText("B\n");
    QVERIFY(terminal.waitForText("B\n"));
    QCOMPARE(terminal.pieces.mid(1), (QStringList{kStamp + "A", "\nPaused\n", "Resumed\n", kStamp + "B\n"}));
}

void TestDebugTerminal::datagramRules_data()
{
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QStringList>("shown");

    const QByteArray end = debuglog::datagram("end\n");
    const QString endShown = kStamp + "end\n";
    const QString failed = "Recieve Failed\n";
    const QString x200 = QString(200, u'x');

    QTest::newRow("14 bytes dropped although L is 0")
        << QList<QByteArray>{rawDatagram(14, 0), end} << QStringList{endShown};
    QTest::newRow("15 bytes with L 0 shows an empty text")
        << QList<QByteArray>{rawDatagram(15, 0), end} << QStringList{"", endShown};
    QTest::newRow("L 201 dropped") << QList<QByteArray>{rawDatagram(211, 201), end} << QStringList{endShown};
    QTest::newRow("L 200 accepted") << QList<QByteArray>{rawDatagram(210, 200), end}
                                    << QStringList{kStamp + x200, "end\n"};
    QTest::newRow("212 bytes read whole")
        << QList<QByteArray>{rawDatagram(212, 200), end} << QStringList{kStamp + x200, "end\n"};
    // The first datagram leaves its bytes in the receive buffer; none of them may show through the second,
    // whose length field claims more than it brought.
    QTest::newRow("L beyond the datagram clipped")
        << QList<QByteArray>{debuglog::datagram(QByteArray(60, 'y') + '\n'), debuglog::datagram("short\n", 150), end}
        << QStringList{kStamp + QString(60, u'y') + "\n", kStamp + "short\n", endShown};
    QTest::newRow("L short of the datagram")
        << QList<QByteArray>{debuglog::datagram("abc\ndef\n", 4), end} << QStringList{kStamp + "abc\n", endShown};
    // Line tracking sees "c\nd" although it is not shown: "d" leaves the line open, so "end" gets no stamp.
    QTest::newRow("zero byte cuts the text")
        << QList<QByteArray>{debuglog::datagram(QByteArray("ab\0c\nd", 6)), end} << QStringList{kStamp + "ab", "end\n"};
    QTest::newRow("UTF-8 text") << QList<QByteArray>{debuglog::datagram("temp 21\xc2\xb0"
                                                                        "C\n"),
                                                     end}
                                << QStringList{kStamp + QString::fromUtf8("temp 21\xc2\xb0"
                                                                          "C\n"),
                                               endShown};
    QTest::newRow("oversized is a receive error")
        << QList<QByteArray>{rawDatagram(213, 10), end} << QStringList{failed, endShown};
    QTest::newRow("one report per run of errors")
        << QList<QByteArray>{rawDatagram(213, 10), rawDatagram(400, 10), rawDatagram(213, 10),
                             rawDatagram(5, 0),    rawDatagram(300, 10), end}
        << QStringList{failed, failed, endShown};
    QTest::newRow("error breaks an open line")
        << QList<QByteArray>{debuglog::datagram("open"), rawDatagram(213, 10), end}
        << QStringList{kStamp + "open", "\n" + failed, endShown};
}

void TestDebugTerminal::datagramRules()
{
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QStringList, shown);

    FixedUtcClock clock(kNineFiveSeven);
    const ClockOverride installed(clock);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    for (const QByteArray& datagram : std::as_const(datagrams))
        board->log().queueDatagram(datagram);
    KRV_START_SIMULATOR(simulator);

    RunningTerminal terminal;
    terminal.startClient("127.0.0.2", 62095);
    QVERIFY(terminal.waitForText("end\n"));
    QCOMPARE(terminal.pieces.mid(1), shown);
}

void TestDebugTerminal::onlyTheBoardsOwnDatagramsAreShown()
{
    // Another host floods the terminal's port with log datagrams (newlines, which would each add a stamped
    // line): none is shown, the window does not grow, and the board's own lines still come through.
    FixedUtcClock clock(kNineFiveSeven);
    const ClockOverride installed(clock);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    RunningTerminal terminal;
    terminal.startClient("127.0.0.2", 62095);
    QTRY_VERIFY(terminal.localPort() != 0);
    QTRY_VERIFY(board->log().listener().has_value());

    UdpSocket elsewhere("127.0.0.9", 0);
    QVERIFY(elsewhere.isOpen());
    const auto logDatagram = [](const QByteArray& text) -> QByteArray {
        QByteArray bytes(debuglog::kTextOffset, '\0');
        bytes[debuglog::kLengthOffset] = char(text.size());
        return bytes + text + QByteArray(debuglog::kShortestAccepted, '\0');
    };
    const QByteArray foreign = logDatagram("foreign\n");
    for (int i = 0; i < 3000; ++i)
        elsewhere.sendTo(foreign.constData(), int(foreign.size()), quint16(terminal.localPort()), "127.0.0.1");
    // What the socket's buffer held of the flood is read (and dropped) within a few cycles; a board line sent
    // into a full buffer would be lost by the system, whatever the program does.
    QTest::qWait(500);
    board->log().queueText("board line\n");
    QVERIFY(terminal.waitForText("board line\n"));
    QTest::qWait(100);
    QVERIFY(!terminal.text().contains("foreign"));
    QCOMPARE(terminal.pieces.size(), 2); // the start line, then the board's line
}

void TestDebugTerminal::repeatsTheLogRequestUntilPaused_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<int>("port");
    QTest::newRow("zelta") << false << 62095;
    QTest::newRow("gateway") << true << 62100;
}

void TestDebugTerminal::repeatsTheLogRequestUntilPaused()
{
    QFETCH(bool, gateway);
    QFETCH(int, port);

    // Ten times as fast: a hundred 10 ms cycles between requests take about 0.1 s.
    ScaledClock fast(10.0);
    const ClockOverride installed(fast);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);

    RunningTerminal terminal;
    terminal.startClient("127.0.0.2", port);
    QVERIFY(board->waitForReceived(3, 5000));
    QVERIFY(QTest::qWaitFor([&] { return terminal.localPort() != 0; }, 5000));
    for (const ReceivedDatagram& request : board->received()) {
        QCOMPARE(request.bytes, kLogRequest);
        QCOMPARE(request.senderPort, quint16(terminal.localPort()));
    }
    QCOMPARE(board->log().listener()->port, quint16(terminal.localPort()));

    // One request per hundred cycles, not one per cycle: in 0.5 s (five seconds of the terminal's time, five
    // hundred cycles) about five go out; a request every cycle would be hundreds.
    board->clearReceived();
    QTest::qWait(500);
    const int requests = board->receivedCount();
    QVERIFY2(requests >= 1 && requests <= 8, qPrintable(QString::number(requests)));

    terminal.receiver->pause();
    QTest::qWait(20); // a request already on its way when the pause came
    board->clearReceived();
    QVERIFY(!board->waitForReceived(1, 500));
    terminal.receiver->resume();
    QVERIFY(board->waitForReceived(1, 2000));
}

void TestDebugTerminal::secondStartReplacesTheSocket()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);

    RunningTerminal terminal;
    terminal.startClient("127.0.0.2", 62095);
    QVERIFY(board->waitForReceived(1, 5000));
    QVERIFY(QTest::qWaitFor([&] { return terminal.localPort(0) != 0; }, 5000));
    const int firstPort = terminal.localPort(0);

    terminal.receiver->stop();
    board->clearReceived();
    terminal.startClient("127.0.0.2", 62095); // runs once the first loop has returned
    QVERIFY(QTest::qWaitFor([&] { return terminal.localPort(1) != 0; }, 5000));
    const int secondPort = terminal.localPort(1);
    QVERIFY(board->waitForReceived(1, 5000));
    QCOMPARE(board->received().constLast().senderPort, quint16(secondPort));

    board->log().queueText("after\n");
    QVERIFY(terminal.waitForText("after\n"));
    if (secondPort != firstPort) {
        // The first socket is closed: its port can be bound again.
        UdpSocket rebound("0.0.0.0", quint16(firstPort));
        QVERIFY(rebound.isOpen());
    }
}

void TestDebugTerminal::socketFailureIsReported()
{
#ifdef Q_OS_WIN
    QSKIP("runs the process out of file descriptors, which Windows sockets do not count against");
#else
    // Made, and called once, while descriptors are free: in the sanitized build the first type check of an
    // object reads its vtable through a pipe, and without a descriptor for the pipe calls the object broken.
    DebugTerminal receiver;
    QStringList lines;
    connect(&receiver, &DebugTerminal::lineReceived, this, [&lines](const QString& text) { lines.append(text); });
    receiver.stop();

    // Use up every file descriptor the process may have, so that no socket can be created.
    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = 128;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    QList<int> taken;
    for (int fd = dup(STDIN_FILENO); fd >= 0; fd = dup(STDIN_FILENO))
        taken.append(fd);
    const int dupError = errno;

    receiver.startClient("127.0.0.2", 62095); // returns at once: there is no loop to run

    for (const int fd : std::as_const(taken))
        close(fd);
    setrlimit(RLIMIT_NOFILE, &original);
    QCOMPARE(dupError, EMFILE);
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.at(0), QStringLiteral("Socket bind failed with error %1\n").arg(EMFILE));
#endif
}

QTEST_GUILESS_MAIN(TestDebugTerminal)
#include "tst_debugterminal.moc"
