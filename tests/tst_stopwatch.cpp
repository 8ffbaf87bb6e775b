#include "comm/Stopwatch.h"
#include "seams/Clock.h"

#include <QTest>

#include <cmath>

using namespace krv;

class TestStopwatch : public QObject
{
    Q_OBJECT

private slots:
    void neverStartedReadsZero();
    void keepsSubMillisecondResolution();
    void measuresWholeSeconds();
    void followsTheInstalledClocksRate();
};

void TestStopwatch::neverStartedReadsZero()
{
    const Stopwatch stopwatch;
    QCOMPARE(stopwatch.elapsedMs(), 0.0);
}

void TestStopwatch::keepsSubMillisecondResolution()
{
    // The first reading that moves at all must show a fraction of a millisecond, not a whole tick.
    Stopwatch stopwatch;
    double smallest = 1e9;
    for (int attempt = 0; attempt < 20; ++attempt) {
        stopwatch.start();
        double elapsed = 0.0;
        while ((elapsed = stopwatch.elapsedMs()) <= 0.0) {
        }
        smallest = std::min(smallest, elapsed);
    }
    QVERIFY2(smallest < 0.5, qPrintable(QString::number(smallest)));
    QVERIFY(smallest != std::floor(smallest));
}

void TestStopwatch::measuresWholeSeconds()
{
    // 1.5 s on a clock ten times as fast: 150 ms of real time.
    ScaledClock fast(10.0);
    const ClockOverride installed(fast);
    Stopwatch stopwatch;
    stopwatch.start();
    Clock::instance().sleepMs(1500);
    const double elapsed = stopwatch.elapsedMs();
    QVERIFY2(elapsed >= 1500.0 && elapsed < 2500.0, qPrintable(QString::number(elapsed)));
}

namespace {

// A clock that counts milliseconds and stands still until the test moves it.
class MillisecondClock final : public Clock
{
public:
    qint64 now = 0;
    qint64 ticks() const override { return now; }
    qint64 ticksPerSecond() const override { return 1000; }
    void sleepMs(int milliseconds) override { now += milliseconds; }
    void sleepUs(qint64 microseconds) override { now += microseconds / 1000; }
};

} // namespace

// A stopwatch used with the system's clock first must still read another clock at that clock's own rate:
// a cached rate would make every time-out measured on a test's clock end a hundred or a million times early.
void TestStopwatch::followsTheInstalledClocksRate()
{
    Stopwatch before;
    before.start();
    QVERIFY(before.elapsedMs() >= 0.0);

    MillisecondClock clock;
    const ClockOverride installed(clock);
    Stopwatch stopwatch;
    stopwatch.start();
    clock.now = 1500;
    QCOMPARE(stopwatch.elapsedMs(), 1500.0);
}

QTEST_APPLESS_MAIN(TestStopwatch)
#include "tst_stopwatch.moc"
