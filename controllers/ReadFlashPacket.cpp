#include "controllers/ReadFlashPacket.h"

#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"

namespace krv::readflash {

namespace {

constexpr double kSilenceMs = 500.0;
// The longest real-time slice of one readiness wait. It wakes at once when a datagram arrives; the slice
// only bounds how late the deadline is seen, also when a test runs the clock faster.
constexpr qint64 kWaitSliceUs = 1000;

} // namespace

Outcome receiveReply(UdpSocket& socket, std::array<char, kReplySize>& area, int& size)
{
    size = 0;
    Stopwatch stopwatch;
    stopwatch.start();
    UdpSocket* const sockets[] = {&socket};
    for (;;) {
        const int received = socket.receive(area.data(), kReplySize);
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
            UdpSocket::waitForAny(sockets, kWaitSliceUs);
    }
}

} // namespace krv::readflash
