#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "support/NetworkSetup.h"

#include <QElapsedTimer>
#include <QTest>

#include <array>

using namespace krv;

namespace {

// Waits (bounded) until `socket` has a datagram, so that tests never depend on sleeps.
bool datagramArrives(const UdpSocket& socket)
{
    return socket.waitForDatagram(2'000'000);
}

QByteArray pattern(int length)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = char(i + 1);
    return bytes;
}

} // namespace

class TestUdpSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void nothingPendingGivesZeroAtOnce();
    void receiveSizes_data();
    void receiveSizes();
    void unownedAddressIsNotOpen();
    void portAlreadyTaken();
    void closedSocket();
    void broadcastNeedsTheOption();
    void receiveFromReportsSenderAndDestination();
    void sendToAClosedPortLeavesReceivesAlone_data();
    void sendToAClosedPortLeavesReceivesAlone();
};

void TestUdpSocket::nothingPendingGivesZeroAtOnce()
{
    UdpSocket socket("127.0.0.1", 0);
    QVERIFY(socket.isOpen());
    QVERIFY(socket.localPort() != 0);
    std::array<char, 32> buffer{};
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(socket.receive(buffer.data(), int(buffer.size())), 0);
    // The readiness wait is 10 microseconds; anything near a scheduler tick would break the callers' loops.
    QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));
}

void TestUdpSocket::receiveSizes_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<int>("result");

    QTest::newRow("fits") << 12 << 32 << 12;
    QTest::newRow("exact fit") << 32 << 32 << 32;
    QTest::newRow("40 bytes into 32") << 40 << 32 << -1;
    QTest::newRow("13 bytes into 12") << 13 << 12 << -1;
}

void TestUdpSocket::receiveSizes()
{
    QFETCH(int, sent);
    QFETCH(int, bufferSize);
    QFETCH(int, result);

    UdpSocket receiver("127.0.0.1", 0);
    UdpSocket sender("127.0.0.1", 0);
    const QByteArray payload = pattern(sent);
    QVERIFY(sender.sendTo(payload.constData(), sent, receiver.localPort(), "127.0.0.1"));
    QVERIFY(datagramArrives(receiver));

    QByteArray buffer(bufferSize + 8, '\x55'); // guard bytes after the buffer must stay untouched
    QCOMPARE(receiver.receive(buffer.data(), bufferSize), result);
    if (result < 0)
        QVERIFY2(isMessageTooLong(socketLastError()), qPrintable(QString::number(socketLastError())));
    const int stored = qMin(sent, bufferSize);
    QCOMPARE(buffer.left(stored), payload.left(stored));
    QCOMPARE(buffer.mid(bufferSize), QByteArray(8, '\x55'));
    // The datagram is gone either way: the rest of a too-long one is lost.
    QCOMPARE(receiver.receive(buffer.data(), bufferSize), 0);
}

void TestUdpSocket::unownedAddressIsNotOpen()
{
    if (test::runningUnderWine())
        QSKIP("wine binds a UDP socket for an address the PC lacks to 0.0.0.0 instead of failing");
    UdpSocket socket("192.0.2.1", 0); // TEST-NET-1: never an address of this namespace
    QVERIFY(!socket.isOpen());
    QCOMPARE(socket.localPort(), quint16(0));
    QVERIFY(socketLastError() != 0);
    const char byte = 1;
    QVERIFY(!socket.sendTo(&byte, 1, 62095, "127.0.0.1"));
    char buffer[4];
    QCOMPARE(socket.receive(buffer, 4), -1);
    QVERIFY(!socket.enableBroadcast());
    QCOMPARE(socket.localAddress(), std::string("192.0.2.1"));
    QCOMPARE(socket.broadcastAddress(), std::string("255.255.255.255"));
}

void TestUdpSocket::portAlreadyTaken()
{
    UdpSocket first("127.0.0.1", 0);
    QVERIFY(first.isOpen());
    UdpSocket second("127.0.0.1", first.localPort());
    QVERIFY(!second.isOpen());
    QCOMPARE(second.localPort(), quint16(0));
}

void TestUdpSocket::closedSocket()
{
    UdpSocket socket("127.0.0.1", 0);
    QVERIFY(socket.isOpen());
    socket.close();
    QVERIFY(!socket.isOpen());
    QCOMPARE(socket.localPort(), quint16(0));
    char buffer[4];
    QCOMPARE(socket.receive(buffer, 4), -1);
    socket.close(); // a second close is harmless
}

void TestUdpSocket::broadcastNeedsTheOption()
{
    UdpSocket receiver("0.0.0.0", 0);
    UdpSocket sender("127.0.0.1", 0);
    const char byte = 7;
    // Unparsable text addresses 255.255.255.255, which needs the broadcast option like the real thing.
    QVERIFY(!sender.sendTo(&byte, 1, receiver.localPort(), "abc"));
    QVERIFY(!sender.sendTo(&byte, 1, receiver.localPort(), sender.broadcastAddress()));
    QVERIFY(sender.enableBroadcast());
    QVERIFY(sender.sendTo(&byte, 1, receiver.localPort(), sender.broadcastAddress()));
    QVERIFY(datagramArrives(receiver));
    char buffer[4] = {};
    QCOMPARE(receiver.receive(buffer, 4), 1);
    QCOMPARE(buffer[0], byte);
}

void TestUdpSocket::receiveFromReportsSenderAndDestination()
{
    UdpSocket wildcard("0.0.0.0", 0, UdpSocket::Binding::ShareAddress);
    UdpSocket sender("127.0.0.1", 0);
    QVERIFY(sender.enableBroadcast());
    char buffer[8];
    UdpSocket::Endpoint from;
    quint32 destination = 1;
    QCOMPARE(wildcard.receiveFrom(buffer, 8, &from, &destination), 0); // nothing waiting: no wait either

    QVERIFY(sender.sendTo("ab", 2, wildcard.localPort(), "127.0.0.5"));
    QVERIFY(datagramArrives(wildcard));
    QCOMPARE(wildcard.receiveFrom(buffer, 8, &from, &destination), 2);
    QCOMPARE(from.address, ipv4::parse("127.0.0.1"));
    QCOMPARE(from.port, sender.localPort());
    QCOMPARE(destination, ipv4::parse("127.0.0.5"));

    QVERIFY(sender.sendTo("abc", 3, wildcard.localPort(), "255.255.255.255"));
    QVERIFY(datagramArrives(wildcard));
    QCOMPARE(wildcard.receiveFrom(buffer, 8, &from, &destination), 3);
    QCOMPARE(destination, ipv4::kNone);
}

void TestUdpSocket::sendToAClosedPortLeavesReceivesAlone_data()
{
    QTest::addColumn<bool>("withSender");

    QTest::newRow("receive") << false;
    QTest::newRow("receiveFrom") << true;
}

// A datagram to a port nobody listens on comes back as an ICMP "port unreachable". Windows would report that
// as a failed receive on the sending socket (WSAECONNRESET), so that a board that went away would spoil the
// next reply of another; the socket must deliver the datagram that is waiting instead.
void TestUdpSocket::sendToAClosedPortLeavesReceivesAlone()
{
    QFETCH(bool, withSender);

    quint16 closedPort = 0;
    {
        const UdpSocket gone("127.0.0.1", 0);
        closedPort = gone.localPort();
    }
    UdpSocket socket("127.0.0.1", 0);
    UdpSocket other("127.0.0.1", 0);
    QVERIFY(socket.sendTo("x", 1, closedPort, "127.0.0.1"));
    QVERIFY(other.sendTo("abc", 3, socket.localPort(), "127.0.0.1"));
    QVERIFY(datagramArrives(socket));
    char buffer[8];
    UdpSocket::Endpoint from;
    const int received = withSender ? socket.receiveFrom(buffer, 8, &from) : socket.receive(buffer, 8);
    QVERIFY2(received == 3, qPrintable(QStringLiteral("%1, last error %2").arg(received).arg(socketLastError())));
    QCOMPARE(QByteArray(buffer, 3), QByteArray("abc"));
}

QTEST_APPLESS_MAIN(TestUdpSocket)
#include "tst_udpsocket.moc"
