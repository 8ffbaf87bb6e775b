#pragma once

#include <QtGlobal>

#include <optional>
#include <string>

namespace krv {

// The address `newIp` (dotted text) stands for, when a board may be given it. Text the address parser
// cannot read would be sent as 255.255.255.255, and a board told to take that address, or 0.0.0.0, could
// no longer be reached; such text is refused with a message and nothing is to be sent.
std::optional<quint32> addressToAssign(const std::string& newIp);

// Gives every board listening on `port`, through every adapter, the address `newIp`. Shows a message when
// the address is refused or the PC has no adapter; the boards' answers are not read. Returns 0.
int broadcastAddressAssignment(quint16 port, const std::string& newIp);

} // namespace krv
