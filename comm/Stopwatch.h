#pragma once

#include <QtGlobal>

namespace krv {

// Elapsed time in milliseconds with the counter's sub-millisecond resolution, read from the installed
// Clock. Every reply time-out is measured with one.
class Stopwatch
{
public:
    Stopwatch();

    void start();
    // Milliseconds since start(); 0.0 when never started.
    double elapsedMs() const;

private:
    bool m_started = false;
    qint64 m_startTicks = 0;
    qint64 m_ticksPerSecond = 1;
};

} // namespace krv
