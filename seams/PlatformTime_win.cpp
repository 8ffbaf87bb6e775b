#include "seams/PlatformTime.h"

#include <windows.h>
#include <timeapi.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002 // Windows 10 1803 and later; older SDK headers lack it
#endif

namespace krv::platform {

namespace {

// Sleep() and ordinary timers end on the system tick (15.6 ms unless someone raised the resolution), which
// would stretch every 10 ms pause between flash blocks by half. A high-resolution waitable timer ends
// within a fraction of a millisecond of its due time without changing the tick for the whole system.
// One per thread: a waitable timer is waited on by the thread that set it.
class PauseTimer
{
public:
    PauseTimer()
        : m_handle(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS))
    {
    }
    ~PauseTimer()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    PauseTimer(const PauseTimer&) = delete;
    PauseTimer& operator=(const PauseTimer&) = delete;

    // False when this system has no high-resolution timer (before Windows 10 1803) or the wait failed.
    bool pause(qint64 microseconds)
    {
        if (!m_handle)
            return false;
        LARGE_INTEGER due;
        due.QuadPart = -microseconds * 10; // relative, in 100 ns units
        return SetWaitableTimerEx(m_handle, &due, 0, nullptr, nullptr, nullptr, 0) &&
               WaitForSingleObject(m_handle, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle;
};

// Older systems: raise the tick to 1 ms for the length of the pause only, as the documentation asks, so
// that Sleep() ends on time and the raised resolution never outlives the operation that needed it.
void coarsePause(qint64 microseconds)
{
    const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
    Sleep(DWORD((microseconds + 999) / 1000));
    if (raised)
        timeEndPeriod(1);
}

} // namespace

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
    thread_local PauseTimer timer;
    if (!timer.pause(microseconds))
        coarsePause(microseconds);
}

} // namespace krv::platform
