#pragma once

#include "comm/Outcome.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>

namespace krv {

class KRVController;
class BoardLink;

// The address `newIp` (dotted text) stands for, when a board may be given it. Text the address parser
// cannot read would be sent as 255.255.255.255, and a board told to take that address, or 0.0.0.0, could
// no longer be reached; such text is refused with a message and nothing is to be sent.
std::optional<quint32> addressToAssign(const std::string& newIp);

// setIpAddress of the boards that take a new address from one answered command (ZELTA, MERIDIANIX):
// Unchanged when `newIp` is the board's current address as text, BadInput when refused, Declined; else sends
// it to the board and waits 2 s for the reply: Done, Refused (shown under `errorTitle`) or Unconfirmed. The
// board takes the address at its next power cycle; the controller keeps the old one.
Outcome assignBoardAddress(KRVController& controller, BoardLink& link, const std::string& newIp,
                           const QString& errorTitle);

// Gives every board listening on `port`, through every adapter (or only through the adapter at
// `onlyAdapter`, network order, when it is not 0), the address `newIp`. Shows a message when the address is
// refused or the PC has no adapter (BadInput); the boards' answers are not read (Unconfirmed).
Outcome broadcastAddressAssignment(quint16 port, const std::string& newIp, quint32 onlyAdapter = 0);

} // namespace krv
