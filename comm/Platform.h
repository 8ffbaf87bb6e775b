#pragma once

#include <QtGlobal>

// The few operating-system services outside the socket layer. One implementation per platform
// (Platform_posix.cpp, Platform_win.cpp), chosen by the build; nothing else tests the platform.
namespace krv::platform {

// Monotonic high-resolution counter (QueryPerformanceCounter on Windows, CLOCK_MONOTONIC elsewhere).
qint64 monotonicTicks();
qint64 monotonicTicksPerSecond();
void sleepMicroseconds(qint64 microseconds);

// Starts the socket library (Windows Sockets 2.2); false when it cannot be started. Nothing to start on POSIX.
bool startNetworking();
void stopNetworking();

} // namespace krv::platform
