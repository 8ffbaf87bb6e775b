#pragma once

#include "seams/Clock.h"
#include "support/LoopbackTraffic.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <functional>

namespace krv::test {

// Paused time for the device tests: time moves on only when the simulated boards of the test have nothing
// left to do, so a reply wait ends by time-out only when the board really stays silent, however late a
// loaded machine runs the boards' thread, while the protocol's long waits (restarts, FPGA busy polls,
// 200-second presence checks) still take milliseconds.
//
// - A pause first waits, in real time and at most kSettleLimitMs, until every running simulator has read
//   and answered every datagram sent to it (sim::BoardActivity::settled()) and every answer has reached its
//   socket (LoopbackTraffic), then moves time on by the pause. It never steps past the due time of a reply
//   a board delays: there it waits for the board to send it first, so that "the reply leaves 400 ms later"
//   is exact whatever the machine's load.
// - A reading moves time on by the real time since the same thread's previous reading, kPollingSpeedup (or
//   the given number of) times as fast, but only when the boards have done nothing since that reading and
//   have nothing left to do: waits that poll a socket in real time and read the clock without pausing still
//   end. A reply that came in between two readings stops time, so the caller sees it before its deadline.
//
// One thread at a time should wait on the boards: a second thread pausing or polling meanwhile (an open
// debug terminal's receive loop) moves the first thread's time on too. Tests that need real elapsed time use
// ScaledClock instead.
class VirtualClock final : public Clock
{
public:
    static constexpr int kSettleLimitMs = 10'000;
    static constexpr int kPollingSpeedup = 50;

    explicit VirtualClock(int pollingSpeedup = kPollingSpeedup);

    // Something besides the simulated boards that must have done its part before time moves on (a process
    // the code under test started and waits for): `done` is asked from any thread, often.
    void alsoWaitFor(std::function<bool()> done) { m_alsoDone = std::move(done); }

    qint64 ticks() const override;
    qint64 peekTicks() const override { return m_nowNs.load(); }
    qint64 ticksPerSecond() const override { return 1'000'000'000; }
    void sleepMs(int milliseconds) override;
    void sleepUs(qint64 microseconds) override;

    // Milliseconds of virtual time since the clock was made.
    double nowMs() const { return double(m_nowNs.load()) / 1e6; }
    // How many pauses gave up waiting for the boards after kSettleLimitMs of real time.
    int unsettledPauses() const { return m_unsettledPauses.load(); }

private:
    // What a thread saw at its last reading or pause.
    struct Reading
    {
        qint64 realNs = 0;
        quint64 boardGeneration = 0;
    };

    bool settled() const;
    // Waits until the boards are settled; false when kSettleLimitMs passed first.
    bool waitUntilSettled() const;
    // The latest virtual time, not past `targetNs`, that no delayed reply of a board is due before.
    static qint64 reachableBy(qint64 targetNs);
    void advanceTo(qint64 targetNs) const;
    void noteReading() const;

    QElapsedTimer m_real;
    const int m_pollingSpeedup;
    std::function<bool()> m_alsoDone;
    LoopbackTraffic m_loopback;
    mutable std::atomic<qint64> m_nowNs{0};
    mutable std::atomic<int> m_unsettledPauses{0};
    mutable QMutex m_readingsMutex;
    mutable QHash<Qt::HANDLE, Reading> m_readings;
};

} // namespace krv::test
