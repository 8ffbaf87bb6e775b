#pragma once

#include "comm/Outcome.h"

#include <string>

namespace krv {

// Gives every board on every network the address `address` (dotted text): first the gateways, then the
// ZELTA boards, each through every adapter. Unconfirmed once sent (no board answers a broadcast); BadInput
// when the address is refused or the PC has no adapter.
Outcome setIpOfAllDevices(const std::string& address);

} // namespace krv
