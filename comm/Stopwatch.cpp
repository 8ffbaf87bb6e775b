#include "comm/Stopwatch.h"

#include "seams/Clock.h"

namespace krv {

Stopwatch::Stopwatch() = default;

// The frequency belongs to the clock installed now: clocks count at different rates (the system's counter
// runs at 10 MHz on Windows, a test's clock in nanoseconds), and one may be installed after another.
void Stopwatch::start()
{
    const Clock& clock = Clock::instance();
    m_ticksPerSecond = clock.ticksPerSecond();
    m_startTicks = clock.ticks();
    m_started = true;
}

double Stopwatch::elapsedMs() const
{
    if (!m_started)
        return 0.0;
    return double(Clock::instance().ticks() - m_startTicks) * 1000.0 / double(m_ticksPerSecond);
}

} // namespace krv
