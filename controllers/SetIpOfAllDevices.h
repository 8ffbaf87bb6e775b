#pragma once

#include <string>

namespace krv {

// Gives every board on every network the address `address` (dotted text): first the gateways, then the
// ZELTA boards, each through every adapter. Returns the gateways' result when it is not 0, else the ZELTA one.
int setIpOfAllDevices(const std::string& address);

} // namespace krv
