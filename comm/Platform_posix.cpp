/*
 * POSIX sockets need no library start, so these calls report success.
 */
#include "comm/Platform.h"

namespace krv::platform {

bool startNetworking()
{
    return true;
}

void stopNetworking() {}

bool networkingStarted()
{
    return true;
}

} // namespace krv::platform
