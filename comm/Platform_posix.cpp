#include "comm/Platform.h"

namespace krv::platform {

bool startNetworking()
{
    return true;
}

void stopNetworking() {}

} // namespace krv::platform
