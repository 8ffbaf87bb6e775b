#include "comm/Stopwatch.h"

#include "seams/Clock.h"

namespace krv {

namespace {

// The counter frequency is one value per process, read the first time a stopwatch is made.
qint64 ticksPerSecond()
{
    static const qint64 frequency = Clock::instance().ticksPerSecond();
    return frequency;
}

} // namespace

Stopwatch::Stopwatch()
{
    ticksPerSecond();
}

void Stopwatch::start()
{
    m_startTicks = Clock::instance().ticks();
    m_started = true;
}

double Stopwatch::elapsedMs() const
{
    if (!m_started)
        return 0.0;
    return double(Clock::instance().ticks() - m_startTicks) * 1000.0 / double(ticksPerSecond());
}

} // namespace krv
