#include "comm/Platform.h"

#include <winsock2.h>
#include <windows.h>
#include <atomic>

namespace krv::platform {

namespace {

// WSAStartup and WSACleanup are counted by the system too; this count mirrors it for networkingStarted().
std::atomic<int> startCount{0};

} // namespace

bool startNetworking()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    ++startCount;
    return true;
}

void stopNetworking()
{
    // An unmatched stop would end another part's start.
    int count = startCount.load();
    while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 0)
        WSACleanup();
}

bool networkingStarted()
{
    return startCount.load() > 0;
}

} // namespace krv::platform
