#pragma once

#include "seams/Clock.h"

#include <QtGlobal>

namespace krv::sim {

// The time a simulated board keeps, in microseconds: the installed clock's, read without moving it on. In
// process with a test, a board's restart and its delayed replies thus run on the same time as the program's
// waits, however fast that time runs; krv-board-sim keeps the system's time.
inline qint64 boardTimeUs()
{
    const Clock& clock = Clock::instance();
    const qint64 perSecond = clock.ticksPerSecond();
    // Whole ticks per microsecond divide exactly: a reply due at a time the clock stops at is due there.
    if (perSecond >= 1'000'000 && perSecond % 1'000'000 == 0)
        return clock.peekTicks() / (perSecond / 1'000'000);
    return qint64(double(clock.peekTicks()) * 1e6 / double(perSecond));
}

} // namespace krv::sim
