#include "comm/Platform.h"

#include <winsock2.h>
#include <windows.h>

namespace krv::platform {

bool startNetworking()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void stopNetworking()
{
    WSACleanup();
}

} // namespace krv::platform
