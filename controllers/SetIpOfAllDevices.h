#pragma once

#include "comm/Outcome.h"
#include "protocol/DeviceRecord.h"

#include <string>

namespace krv {

// Gives every board on every network the address `address` (dotted text): first the gateways, then the
// ZELTA boards, each through every adapter. Unconfirmed once sent (no board answers a broadcast); BadInput
// when the address is refused or the PC has no adapter.
Outcome setIpOfAllDevices(const std::string& address);

// Gives the board `record` describes the address `address` by a broadcast on its family's port through the
// adapter that found it, and no other: the way to reach a board that is not on that adapter's network. Every
// board of the family that hears the broadcast takes the address, so the caller makes sure it is the only
// one there. Unconfirmed once sent; BadInput as above, or when the adapter is gone.
Outcome broadcastIpThroughAdapter(const DeviceRecord& record, const std::string& address);

} // namespace krv
