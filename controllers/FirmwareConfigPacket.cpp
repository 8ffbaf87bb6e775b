#include "controllers/FirmwareConfigPacket.h"

#include "comm/UdpSocket.h"
#include "seams/Clock.h"

#include <array>

namespace krv::fwconfig {

namespace {

constexpr int kReplyPolls = 10;
constexpr int kReplyPollPauseMs = 10;

} // namespace

std::optional<Config> receiveReadReply(UdpSocket& socket)
{
    std::array<char, kMessageSize> area{};
    for (int poll = 0; poll < kReplyPolls; ++poll) {
        // A longer datagram fails to receive; a shorter one cannot hold the options byte and is no
        // configuration, whatever its code says.
        const int received = socket.receive(area.data(), kMessageSize);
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
