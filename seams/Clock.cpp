/*
 * Picks the process-wide clock: an atomic pointer holds a test's installed clock, and a
 * function-local SystemClock answers whenever none is installed. ScaledClock stretches readings
 * and shrinks pauses around an origin taken when it is constructed, and hands the real work to its
 * own SystemClock.
 */
#include "seams/Clock.h"

#include "seams/PlatformTime.h"

#include <QDateTime>

namespace krv {

namespace {

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> installedClock{nullptr};

} // namespace

Clock& Clock::instance()
{
    Clock* clock = installedClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

Clock* Clock::install(Clock* clock)
{
    Clock* previous = installedClock.exchange(clock, std::memory_order_acq_rel);
    // A null previous pointer is reported as the system clock, so a guard that restores it puts
    // the default back.
    return previous ? previous : &systemClock();
}

QTime Clock::utcTimeOfDay() const
{
    return QDateTime::currentDateTimeUtc().time();
}

qint64 SystemClock::ticks() const
{
    return platform::monotonicTicks();
}

qint64 SystemClock::ticksPerSecond() const
{
    return platform::monotonicTicksPerSecond();
}

void SystemClock::sleepMs(int milliseconds)
{
    platform::sleepMicroseconds(qint64(milliseconds) * 1000);
}

void SystemClock::sleepUs(qint64 microseconds)
{
    platform::sleepMicroseconds(microseconds);
}

ScaledClock::ScaledClock(double factor) : m_factor(factor > 0.0 ? factor : 1.0), m_origin(m_system.ticks()) {}

qint64 ScaledClock::ticks() const
{
    // Readings grow from the origin, not from zero: with factor 10, one real second after
    // construction reads as ten seconds after the origin.
    return m_origin + qint64(double(m_system.ticks() - m_origin) * m_factor);
}

qint64 ScaledClock::ticksPerSecond() const
{
    return m_system.ticksPerSecond();
}

void ScaledClock::sleepMs(int milliseconds)
{
    m_system.sleepUs(qint64(double(milliseconds) * 1000.0 / m_factor));
}

void ScaledClock::sleepUs(qint64 microseconds)
{
    m_system.sleepUs(qint64(double(microseconds) / m_factor));
}

} // namespace krv
