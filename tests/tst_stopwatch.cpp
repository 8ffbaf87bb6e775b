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

QTEST_APPLESS_MAIN(TestStopwatch)
#include "tst_stopwatch.moc"
