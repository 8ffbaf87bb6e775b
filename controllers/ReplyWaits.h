#pragma once

#include "protocol/FirmwareConfigPacket.h"
#include "protocol/GatewayConfigPacket.h"
#include "protocol/ReadFlashPacket.h"

#include <QByteArray>

#include <array>
#include <optional>

// The reply waits of the commands whose answers do not fit the two general waits: how long each polls and
// which datagram ends it are the boards' own habits, kept beside each other here.
namespace krv {
class BoardLink;
}

namespace krv::readflash {

enum class Outcome { Reply, ErrorReply, Silence };

// Waits for the reply to a read request: the first datagram whose code is the read's success or error code
// (the magic is not examined; other datagrams and those longer than a reply are dropped). Silence is about
// half a second without such a datagram, measured on the installed clock. The reply lands in `area`, its
// length in `size`.
Outcome receiveReply(BoardLink& link, std::array<char, kReplySize>& area, int& size);

} // namespace krv::readflash

namespace krv::gwconfig {

// The short wait of both reads: polls for a datagram of up to `size` bytes, 1 ms apart, 1000 polls at most
// (about a second). The first poll that finds a datagram from the board ends the wait, whatever it brought: the
// reply when its code is the success code of `command` (a longer datagram is cut to `size`), else nothing.
// The magic is not examined and an error reply is nothing too. A late reply is therefore left in the
// socket for whichever read comes next.
std::optional<QByteArray> receiveShortReply(BoardLink& link, quint32 command, int size);

} // namespace krv::gwconfig

namespace krv::fwconfig {

// Polls `link` for the reply to a read request: 10 polls, 10 ms apart (about 100 ms). Takes the first
// datagram that is a whole 80-byte message with the read's success code; anything else is dropped.
// Nothing when none came.
std::optional<Config> receiveReadReply(BoardLink& link);

} // namespace krv::fwconfig
