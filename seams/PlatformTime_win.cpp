#include "seams/PlatformTime.h"

#include <windows.h>

namespace krv::platform {

qint64 monotonicTicks()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

qint64 monotonicTicksPerSecond()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

void sleepMicroseconds(qint64 microseconds)
{
    if (microseconds <= 0)
        return;
    // Sleep() counts whole milliseconds; shorter pauses still yield the processor once.
    Sleep(DWORD((microseconds + 999) / 1000));
}

} // namespace krv::platform
