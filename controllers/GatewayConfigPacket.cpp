/*
 * Polls a UDP socket, 1 ms apart for up to 1000 polls, for the short reply to a gateway command,
 * and returns it only when the first datagram found bears that command's success code.
 */
#include "controllers/GatewayConfigPacket.h"

#include "comm/UdpSocket.h"
#include "seams/Clock.h"

#include <QByteArray>

namespace krv::gwconfig {

namespace {

constexpr int kPolls = 1000;
constexpr int kPollPauseMs = 1;

} // namespace

std::optional<QByteArray> receiveShortReply(UdpSocket& socket, quint32 command, int size)
{
    // At least a header's worth, so the code can be read even from a short reply.
    QByteArray area(qMax(size, protocol::kHeaderSize), '\0');
    for (int poll = 0; poll < kPolls; ++poll) {
        int received = socket.receive(area.data(), int(area.size()));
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
