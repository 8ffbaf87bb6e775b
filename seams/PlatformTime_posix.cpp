#include "seams/PlatformTime.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <cerrno>
#include <ctime>

namespace krv::platform {

qint64 monotonicTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 monotonicTicksPerSecond()
{
    return 1'000'000'000;
}

void sleepMicroseconds(qint64 microseconds)
{
    if (microseconds <= 0)
        return;
#ifdef __linux__
    // Linux lets a sleep run up to 50 us long by default (the thread's timer slack). The block pauses of a
    // download are slept hundreds of times in a row, so that slack adds up to a noticeable part of a
    // programming run; one microsecond keeps each pause at what was asked for.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    Q_UNUSED(slackSet);
#endif
    timespec remaining{time_t(microseconds / 1'000'000), long(microseconds % 1'000'000) * 1000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace krv::platform
