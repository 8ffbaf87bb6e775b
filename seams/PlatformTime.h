#pragma once

#include <QtGlobal>

// The system's clock and sleep, behind the Clock seam. One implementation per platform
// (PlatformTime_posix.cpp, PlatformTime_win.cpp), chosen by the build; nothing else tests the platform.
namespace krv::platform {

// Monotonic high-resolution counter (QueryPerformanceCounter on Windows, CLOCK_MONOTONIC elsewhere).
qint64 monotonicTicks();
qint64 monotonicTicksPerSecond();
void sleepMicroseconds(qint64 microseconds);

} // namespace krv::platform
