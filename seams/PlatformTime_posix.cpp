#include "seams/PlatformTime.h"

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
    timespec remaining{time_t(microseconds / 1'000'000), long(microseconds % 1'000'000) * 1000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

} // namespace krv::platform
