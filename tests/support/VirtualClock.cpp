#include "support/VirtualClock.h"

#include "sim/BoardActivity.h"

#include <QMutexLocker>
#include <QThread>
#include <QtDebug>

#include <algorithm>

namespace krv::test {

namespace {

constexpr qint64 kSettleCheckPauseUs = 20;
constexpr qint64 kSmallestCreditRealNs = 200'000;

qint64 nanosecondsFromBoardTime(qint64 boardUs)
{
    if (boardUs >= sim::BoardActivity::kNothingDue / 1000)
        return sim::BoardActivity::kNothingDue;
    return boardUs * 1000;
}

} // namespace

VirtualClock::VirtualClock(int pollingSpeedup) : m_pollingSpeedup(qMax(pollingSpeedup, 1))
{
    m_real.start();
}

qint64 VirtualClock::ticks() const
{
    QMutexLocker lock(&m_readingsMutex);
    const qint64 realNs = m_real.nsecsElapsed();
    // The generation first: work the boards do after it makes the next reading of this thread see a change.
    const quint64 generation = sim::BoardActivity::generation();
    const auto previous = m_readings.constFind(QThread::currentThreadId());
    // Readings in quick succession (a reply wait's loop between its pauses) earn nothing yet: the real time
    // they span is added at a later reading, and the boards need not be asked each time.
    if (previous != m_readings.constEnd() && realNs - previous->realNs < kSmallestCreditRealNs)
        return m_nowNs.load();
    if (previous != m_readings.constEnd() && previous->boardGeneration == generation && settled()) {
        const qint64 creditNs = (realNs - previous->realNs) * m_pollingSpeedup;
        advanceTo(reachableBy(m_nowNs.load() + std::max<qint64>(creditNs, 0)));
    }
    m_readings.insert(QThread::currentThreadId(), {realNs, generation});
    return m_nowNs.load();
}

void VirtualClock::sleepMs(int milliseconds)
{
    sleepUs(qint64(milliseconds) * 1000);
}

void VirtualClock::sleepUs(qint64 microseconds)
{
    if (microseconds <= 0)
        return;
    const qint64 targetNs = m_nowNs.load() + microseconds * 1000;
    while (m_nowNs.load() < targetNs) {
        if (!waitUntilSettled()) {
            // Bounded: a board stuck for this long is a fault of its own, which the test then shows.
            ++m_unsettledPauses;
            qWarning("VirtualClock: the simulated boards did not settle within %d ms of real time", kSettleLimitMs);
            advanceTo(targetNs);
            break;
        }
        advanceTo(reachableBy(targetNs));
    }
    noteReading();
}

bool VirtualClock::settled() const
{
    // The boards, then the network, then the boards again, which meanwhile did nothing: a request still on its
    // way to a board is not yet in its socket, an answer still on its way back not yet in the program's.
    const quint64 generation = sim::BoardActivity::generation();
    if (!sim::BoardActivity::settled() || !m_loopback.count().allDelivered() || !sim::BoardActivity::settled() ||
        sim::BoardActivity::generation() != generation)
        return false;
    return !m_alsoDone || m_alsoDone();
}

bool VirtualClock::waitUntilSettled() const
{
    QElapsedTimer waited;
    waited.start();
    while (!settled()) {
        if (waited.hasExpired(kSettleLimitMs))
            return false;
        QThread::usleep(kSettleCheckPauseUs);
    }
    return true;
}

qint64 VirtualClock::reachableBy(qint64 targetNs)
{
    return std::min(targetNs, nanosecondsFromBoardTime(sim::BoardActivity::nextReplyDueUs()));
}

void VirtualClock::advanceTo(qint64 targetNs) const
{
    // Several threads may move time on at once; it never goes back.
    qint64 now = m_nowNs.load();
    while (now < targetNs && !m_nowNs.compare_exchange_weak(now, targetNs)) {
    }
}

void VirtualClock::noteReading() const
{
    QMutexLocker lock(&m_readingsMutex);
    m_readings.insert(QThread::currentThreadId(), {m_real.nsecsElapsed(), sim::BoardActivity::generation()});
}

} // namespace krv::test
