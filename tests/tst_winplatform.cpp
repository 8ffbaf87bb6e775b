// The Windows platform layer as the program meets it: the adapter list, the socket library's error codes and
// the pauses between flash blocks. Runs under wine in the namespace of scripts/in-wine-netns.sh, whose veth
// adapters KRV_WINE_ADAPTERS describes (loopback is no adapter on Windows).

#include "comm/NetworkAdapters.h"
#include "comm/Platform.h"
#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "controllers/ZELTA.h"
#include "protocol/Ipv4.h"
#include "seams/PlatformTime.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace krv;
using namespace krv::test;

namespace {

QString maskOf(int prefixLength)
{
    const quint32 hostOrder = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(hostOrder >> 24)
        .arg((hostOrder >> 16) & 0xFF)
        .arg((hostOrder >> 8) & 0xFF)
        .arg(hostOrder & 0xFF);
}

// The adapters the namespace was given, as Windows should list them: each pair's first address ("-" is a pair
// without one), in the order they were made.
QList<Adapter> adaptersGiven()
{
    QList<Adapter> adapters;
    const QString description = qEnvironmentVariable("KRV_WINE_ADAPTERS");
    for (const QString& entry : description.split(u' ', Qt::SkipEmptyParts)) {
        if (entry == u"-")
            continue;
        const QStringList first = entry.split(u',').first().split(u'/');
        adapters.append({first.value(0), maskOf(first.value(1).toInt())});
    }
    return adapters;
}

} // namespace

class TestWinPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void adaptersInSystemOrder();
    void tooLongDatagramGivesWsaemsgsize();
    void socketBeforeStartIsRefused();
    void pausesEndOnTime_data();
    void pausesEndOnTime();
    void scanThroughAnAdapter();
};

void TestWinPlatform::initTestCase()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    QVERIFY2(adaptersGiven().size() > kMaxAdapters, "run through scripts/in-wine-netns.sh with KRV_WINE_ADAPTERS");
}

// More adapters than the first buffer holds (the library asks for a larger one), a pair without an address,
// an adapter with a second address, and more than ten adapters: the first ten, first address each, no loopback.
void TestWinPlatform::adaptersInSystemOrder()
{
    QCOMPARE(enumeratedAdapters(), adaptersGiven().first(kMaxAdapters));
}

void TestWinPlatform::tooLongDatagramGivesWsaemsgsize()
{
    UdpSocket receiver("127.0.0.1", 0);
    UdpSocket sender("127.0.0.1", 0);
    QVERIFY(sender.sendTo("0123456789", 10, receiver.localPort(), "127.0.0.1"));
    QVERIFY(receiver.waitForDatagram(2'000'000));
    char buffer[4];
    QCOMPARE(receiver.receive(buffer, 4), -1);
    QCOMPARE(socketLastError(), 10040); // WSAEMSGSIZE, as the socket library documents it
    QCOMPARE(QByteArray(buffer, 4), QByteArray("0123"));
}

// Windows refuses every socket call before WSAStartup; wine does not. The socket layer refuses them itself, so
// that a program which forgot platform::startNetworking() fails here as it would on Windows.
void TestWinPlatform::socketBeforeStartIsRefused()
{
    platform::stopNetworking(); // undoes the start of KRV_REQUIRE_ISOLATED_NETWORK()
    QVERIFY(!platform::networkingStarted());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("socket was opened before platform::startNetworking"));
    UdpSocket early("127.0.0.1", 0);
    const int error = socketLastError();
    QVERIFY(platform::startNetworking());
    QVERIFY(!early.isOpen());
    QCOMPARE(error, 10093); // WSANOTINITIALISED, as the socket library documents it

    UdpSocket started("127.0.0.1", 0);
    QVERIFY(started.isOpen());
}

void TestWinPlatform::pausesEndOnTime_data()
{
    QTest::addColumn<int>("pauseUs");

    QTest::newRow("between flash blocks: 10 ms") << 10'000;
    QTest::newRow("reply poll: 1 ms") << 1'000;
    QTest::newRow("half a millisecond") << 500;
}

// Sleep() would end each pause on the 15.6 ms system tick: a 2 MB flash would take half as long again. The
// pauses never end early, and most end within a millisecond of their time.
void TestWinPlatform::pausesEndOnTime()
{
    QFETCH(int, pauseUs);

    std::vector<double> taken;
    for (int i = 0; i < 25; ++i) {
        Stopwatch stopwatch;
        stopwatch.start();
        platform::sleepMicroseconds(pauseUs);
        taken.push_back(stopwatch.elapsedMs());
    }
    std::sort(taken.begin(), taken.end());
    const double wantedMs = pauseUs / 1000.0;
    QVERIFY2(taken.front() >= wantedMs * 0.95, qPrintable(QString::number(taken.front())));
    const double median = taken[taken.size() / 2];
    QVERIFY2(median < wantedMs + 1.0, qPrintable(QStringLiteral("median %1 ms").arg(median)));
}

// A scan finds a board on the adapter's network through that adapter, the way a PC finds one on its LAN.
void TestWinPlatform::scanThroughAnAdapter()
{
    const Adapter first = adaptersGiven().first();
    const QString boardAddress = qEnvironmentVariable("KRV_WINE_ADAPTERS").section(u' ', 0, 0).section(u',', 1, 1);
    QVERIFY2(!boardAddress.isEmpty(), "the first adapter needs a second address for the board");
    const std::string board = boardAddress.section(u'/', 0, 0).toStdString();

    sim::BoardSimulator simulator;
    simulator.addBoard(zeltaBoard(board.c_str()));
    KRV_START_SIMULATOR(simulator);

    QList<DeviceRecord> records;
    QString errorText;
    ZELTA::discoverDevices(records, errorText);
    QStringList found;
    for (const DeviceRecord& record : std::as_const(records))
        found.append(QString::fromStdString(record.ipAddress + "@" + record.adapterIp));
    const QStringList expected{QString::fromStdString(board) + u'@' + first.address};
    QVERIFY2(found == expected, qPrintable(found.join(u' ')));
}

QTEST_GUILESS_MAIN(TestWinPlatform)
#include "tst_winplatform.moc"
