/*
 * Builds the ReplyRule each command family waits with, and wraps the link's wait for
 * acknowledgements. awaitAcknowledgement shows a dialog for a refusal and, when asked, for a
 * silence. acknowledgementOutcome then turns the same Reply into an Outcome with matching text, so
 * callers use the two in that order.
 */
#include "controllers/ReplyWaits.h"

#include "protocol/ReadFlashPacket.h"
#include "seams/UserDialogs.h"

namespace krv {

namespace {

const QString kNoResponseText = QStringLiteral("No Response from Device. Please try again");

QString refusalText(quint32 code)
{
    // The code is shown signed, so 0xFFFFFFFF appears as -1.
    return QStringLiteral("Error with response! Code=%1").arg(qint32(code));
}

} // namespace

Reply awaitAcknowledgement(BoardLink& link, quint32 command, int timeoutMs, Silence silence, bool stoppable)
{
    ReplyRule rule = ReplyRule::acknowledgement(timeoutMs);
    rule.stoppable = stoppable;
    const Reply reply = link.await(command, rule);
    if (reply.result == WaitResult::ErrorReply)
        UserDialogs::warning(nullptr, QString(), refusalText(reply.value));
    else if (reply.result == WaitResult::TimedOut && silence == Silence::Tell)
        UserDialogs::warning(nullptr, QString(), kNoResponseText);
    return reply;
}

Outcome acknowledgementOutcome(const Reply& reply)
{
    switch (reply.result) {
    case WaitResult::Success:
        return Outcome::done();
    case WaitResult::ErrorReply:
        return Outcome::of(Outcome::Kind::Refused, refusalText(reply.value), int(reply.value));
    case WaitResult::Stopped:
        return Outcome::of(Outcome::Kind::Stopped);
    case WaitResult::TimedOut:
        // A time-out leaves the switch and becomes NoAnswer.
        break;
    }
    return Outcome::of(Outcome::Kind::NoAnswer, kNoResponseText);
}

} // namespace krv

namespace krv::readflash {

ReplyRule replyRule()
{
    ReplyRule rule;
    // About half a second of silence; the readiness wait wakes when a datagram arrives instead of
    // polling.
    rule.timeoutMs = 500;
    rule.receiveBytes = kReplySize;
    rule.readinessWait = true;
    rule.stoppable = true;
    return rule;
}

} // namespace krv::readflash

namespace krv::gwconfig {

ReplyRule shortReadRule(int size)
{
    ReplyRule rule;
    rule.polls = 1000;
    rule.pollPauseMs = 1;
    // The area is never smaller than a header, so the code can always be read.
    rule.receiveBytes = qMax(size, protocol::kHeaderSize);
    rule.cutLonger = true;
    rule.firstDatagramEnds = true;
    return rule;
}

} // namespace krv::gwconfig

namespace krv::fwconfig {

ReplyRule readRule()
{
    ReplyRule rule;
    rule.polls = 10;
    rule.pollPauseMs = 10;
    rule.receiveBytes = kMessageSize;
    rule.exactBytes = kMessageSize; // shorter cannot hold the options byte, whatever its code says
    // An error reply does not end the wait; polling goes on until a matching message arrives or
    // the last poll is done.
    rule.errorEnds = false;
    return rule;
}

std::optional<Config> receiveReadReply(BoardLink& link)
{
    const Reply reply = link.await(kReadCommand, readRule());
    // Any result other than success gives nothing, so callers cannot tell a silence from a dropped
    // reply.
    if (reply.result != WaitResult::Success)
        return std::nullopt;
    return decode(protocol::PacketView(reply.bytes));
}

} // namespace krv::fwconfig
