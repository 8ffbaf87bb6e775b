#pragma once

#include "seams/Clock.h"

#include <QAtomicInt>
#include <QTime>

namespace krv::test {

// The system clock's ticks and sleeps with a time of day of the test's choosing: `start` at the first
// reading, `stepMs` later at each further one, so a test can tell the readings apart.
class FixedUtcClock final : public Clock
{
public:
    explicit FixedUtcClock(QTime start, int stepMs = 0) : m_start(start), m_stepMs(stepMs) {}

    qint64 ticks() const override { return m_system.ticks(); }
    qint64 ticksPerSecond() const override { return m_system.ticksPerSecond(); }
    void sleepMs(int milliseconds) override { m_system.sleepMs(milliseconds); }
    void sleepUs(qint64 microseconds) override { m_system.sleepUs(microseconds); }
    QTime utcTimeOfDay() const override { return m_start.addMSecs(m_readings.fetchAndAddRelaxed(1) * m_stepMs); }

private:
    SystemClock m_system;
    QTime m_start;
    int m_stepMs;
    mutable QAtomicInt m_readings;
};

} // namespace krv::test
