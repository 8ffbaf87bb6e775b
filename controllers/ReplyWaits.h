#pragma once

#include "comm/BoardLink.h"
#include "comm/Outcome.h"
#include "protocol/FirmwareConfigPacket.h"

#include <QByteArray>

#include <optional>

// The reply waits of the drivers: each command family's timing as a named rule for the link's one wait,
// and the acknowledgement wait that tells the user of a refusal or a silence as every driver does.
namespace krv {

// Whether an acknowledgement wait tells the user of a silent board itself ("No Response from Device. Please
// try again"), or leaves that to its caller. A refusal ("Error with response! Code=N") is always told.
enum class Silence { Tell, Quiet };

// Waits up to `timeoutMs` for the 12-byte acknowledgement of `command` and tells the user of an error reply
// and (unless quiet) of a time-out. A stop request ends it only when `stoppable`.
Reply awaitAcknowledgement(BoardLink& link, quint32 command, int timeoutMs, Silence silence = Silence::Tell,
                           bool stoppable = false);
// The outcome of an acknowledgement wait, in the words awaitAcknowledgement showed.
Outcome acknowledgementOutcome(const Reply& reply);

} // namespace krv

namespace krv::readflash {

// A read reply: the first datagram whose code is the read's success or error code (the magic is not
// examined); silence is about half a second without one, measured on the installed clock. A stop request
// ends the wait.
ReplyRule replyRule();

} // namespace krv::readflash

namespace krv::gwconfig {

// The short wait of both reads: polls for a datagram of up to `size` bytes, 1 ms apart, 1000 polls at most
// (about a second). The first poll that finds a datagram from the board ends the wait, whatever it brought:
// the reply when its code is the success code (a longer datagram is cut to `size`), else nothing. The magic
// is not examined and an error reply is nothing too. A late reply is therefore left in the socket for
// whichever read comes next.
ReplyRule shortReadRule(int size);

} // namespace krv::gwconfig

namespace krv::fwconfig {

// The reply to a read request: 10 polls, 10 ms apart (about 100 ms), for a whole 80-byte message with the
// read's success code; anything else is dropped.
ReplyRule readRule();

// Polls `link` for the reply to a read request as readRule() says. Nothing when none came.
std::optional<Config> receiveReadReply(BoardLink& link);

} // namespace krv::fwconfig
