#pragma once

#include "seams/Clock.h"

#include <QtGlobal>

namespace krv::test {

// QElapsedTimer's start() and elapsed() on the installed clock's time, read without moving it on: what a
// test of "the one-second wait ran out" measures when the device waits run on a virtual clock.
class ClockTimer
{
public:
    void start() { m_startMs = nowMs(); }
    qint64 elapsed() const { return nowMs() - m_startMs; }

private:
    static qint64 nowMs()
    {
        const Clock& clock = Clock::instance();
        return qint64(double(clock.peekTicks()) * 1000.0 / double(clock.ticksPerSecond()));
    }

    qint64 m_startMs = 0;
};

} // namespace krv::test
