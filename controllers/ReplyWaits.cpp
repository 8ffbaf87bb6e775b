#include "controllers/ReplyWaits.h"

#include "comm/BoardLink.h"
#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "seams/Clock.h"

#include <QByteArray>

#include <array>

namespace krv::readflash {

namespace {

constexpr double kSilenceMs = 500.0;
// The longest real-time slice of one readiness wait. It wakes at once when a datagram arrives; the slice
// only bounds how late the deadline is seen, also when a test runs the clock faster.
constexpr qint64 kWaitSliceUs = 1000;

} // namespace

Outcome receiveReply(BoardLink& link, std::array<char, kReplySize>& area, int& size)
{
    size = 0;
    Stopwatch stopwatch;
    stopwatch.start();
    for (;;) {
        const int received = link.receive(area.data(), kReplySize);
        if (received > 0) {
            const protocol::PacketView datagram(area.data(), received);
            if (datagram.code() == protocol::successCode(kCommand)) {
                size = received;
                return Outcome::Reply;
            }
            if (datagram.code() == protocol::errorCode(kCommand)) {
                size = received;
                return Outcome::ErrorReply;
            }
        }
        if (stopwatch.elapsedMs() >= kSilenceMs)
            return Outcome::Silence;
        if (received <= 0) // after someone else's datagram, look again at once
            link.waitForDatagram(kWaitSliceUs);
    }
}

} // namespace krv::readflash

namespace krv::gwconfig {

namespace {

constexpr int kPolls = 1000;
constexpr int kPollPauseMs = 1;

} // namespace

std::optional<QByteArray> receiveShortReply(BoardLink& link, quint32 command, int size)
{
    QByteArray area(qMax(size, protocol::kHeaderSize), '\0');
    for (int poll = 0; poll < kPolls; ++poll) {
        int received = link.receive(area.data(), int(area.size()));
        if (received < 0 && isMessageTooLong(socketLastError()))
            received = int(area.size()); // the first bytes of a longer datagram are there
        if (received != 0) {
            const protocol::PacketView datagram(area.constData(), received);
            if (received > 0 && datagram.code() == protocol::successCode(command))
                return area.left(received);
            return std::nullopt;
        }
        Clock::instance().sleepMs(kPollPauseMs);
    }
    return std::nullopt;
}

} // namespace krv::gwconfig

namespace krv::fwconfig {

namespace {

constexpr int kReplyPolls = 10;
constexpr int kReplyPollPauseMs = 10;

} // namespace

std::optional<Config> receiveReadReply(BoardLink& link)
{
    std::array<char, kMessageSize> area{};
    for (int poll = 0; poll < kReplyPolls; ++poll) {
        // A longer datagram fails to receive; a shorter one cannot hold the options byte and is no
        // configuration, whatever its code says.
        const int received = link.receive(area.data(), kMessageSize);
        if (received == kMessageSize) {
            const protocol::PacketView reply(area.data(), received);
            if (reply.code() == protocol::successCode(kReadCommand))
                return decode(reply);
        }
        Clock::instance().sleepMs(kReplyPollPauseMs);
    }
    return std::nullopt;
}

} // namespace krv::fwconfig
