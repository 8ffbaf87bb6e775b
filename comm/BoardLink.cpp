#include "comm/BoardLink.h"

#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "seams/Clock.h"
#include "seams/Logging.h"
#include "seams/UserDialogs.h"

#include <array>
#include <cstring>

namespace krv {

namespace {

constexpr int kReplyAreaSize = 1500;
constexpr int kPollPauseMs = 10;
// Datagrams from other hosts dropped in one receive before it reports "nothing" and lets its caller look at
// the clock: a flood from elsewhere must not keep a wait from ending.
constexpr int kForeignDropsPerReceive = 64;

const QString kNoResponseText = QStringLiteral("No Response from Device. Please try again");

QString hex(quint32 value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// The command or reply code of a datagram, for the trace.
quint32 codeOf(const void* data, int size)
{
    return protocol::PacketView(data, size).code();
}

} // namespace

BoardLink::Use::Use(BoardLink& link) : m_link(link)
{
    bool expected = false;
    m_granted = m_link.m_inUse.compare_exchange_strong(expected, true);
    if (!m_granted)
        qCDebug(lcComm) << "link to" << ipv4::format(m_link.m_boardAddress).c_str() << "is in use: refused";
}

BoardLink::Use::~Use()
{
    if (m_granted)
        m_link.m_inUse.store(false);
}

BoardLink::BoardLink(const std::string& adapterIp, quint32 boardAddress, quint16 port, quint32 magic)
    : m_socket(std::make_unique<UdpSocket>(adapterIp, 0)), m_boardAddress(boardAddress), m_port(port), m_magic(magic)
{
}

BoardLink::~BoardLink() = default;

quint16 BoardLink::localPort() const
{
    return m_socket->localPort();
}

bool BoardLink::send(const QByteArray& request)
{
    return sendTo(request, m_port);
}

bool BoardLink::sendTo(const QByteArray& request, quint16 port)
{
    const std::string address = ipv4::format(m_boardAddress);
    const bool sent = m_socket->sendTo(request.constData(), int(request.size()), port, address);
    qCDebug(lcComm).noquote() << "sent" << hex(codeOf(request.constData(), int(request.size()))) << request.size()
                              << "bytes to" << QString::fromStdString(address) << port << (sent ? "" : "(failed)");
    return sent;
}

int BoardLink::receive(void* buffer, int size)
{
    if (!m_socket->waitForDatagram(UdpSocket::kReadinessWaitUs))
        return 0;
    for (int dropped = 0; dropped < kForeignDropsPerReceive; ++dropped) {
        UdpSocket::Endpoint sender;
        const int received = m_socket->receiveFrom(buffer, size, &sender);
        if (received == 0)
            return 0;
        if (sender.address == m_boardAddress || (received < 0 && sender.address == 0)) {
            qCDebug(lcComm).noquote() << "received" << (received > 0 ? hex(codeOf(buffer, received)) : QString())
                                      << received << "bytes from the board";
            return received;
        }
        qCDebug(lcComm).noquote() << "dropped a datagram from" << QString::fromStdString(ipv4::format(sender.address))
                                  << "(not the board)";
    }
    return 0;
}

bool BoardLink::waitForDatagram(qint64 timeoutUs) const
{
    return m_socket->waitForDatagram(timeoutUs);
}

int BoardLink::waitForReply(quint32 command, int timeoutMs, quint32& value, void* buffer, int length)
{
    std::array<char, kReplyAreaSize> area{};
    value = 0;
    Stopwatch stopwatch;
    stopwatch.start();
    for (;;) {
        const int received = receive(area.data(), kReplyAreaSize);
        if (received > 0 && received < protocol::kAckSize) {
            // Too short to carry the magic, the reply code and its value: it cannot decide anything.
            qCDebug(lcComm) << "ignored:" << received << "bytes, shorter than a reply header";
        } else if (received > 0) {
            // Bytes left over from an earlier, longer datagram must not show through a shorter reply.
            std::memset(area.data() + received, 0, size_t(kReplyAreaSize - received));
            const protocol::PacketView reply(area.data(), received);
            if (reply.magic() != m_magic) {
                qCDebug(lcComm) << "ignored: another magic";
                if (stopwatch.elapsedMs() >= timeoutMs)
                    return TimedOut;
                continue; // foreign traffic: look again at once
            }
            const bool success = reply.code() == protocol::successCode(command);
            if (success || reply.code() == protocol::errorCode(command)) {
                const int copied = qBound(0, length, kReplyAreaSize);
                std::memcpy(buffer, area.data(), size_t(copied));
                if (length > copied)
                    std::memset(static_cast<char*>(buffer) + copied, 0, size_t(length - copied));
                value = reply.value();
                qCDebug(lcComm) << (success ? "reply: success" : "reply: error") << value;
                return success ? Success : ErrorReply;
            }
            qCDebug(lcComm) << "ignored: not a reply to" << command;
        }
        if (stopwatch.elapsedMs() >= timeoutMs) {
            qCDebug(lcComm) << "no reply to" << command << "within" << timeoutMs << "ms";
            return TimedOut;
        }
        Clock::instance().sleepMs(kPollPauseMs);
    }
}

int BoardLink::waitForAck(quint32 command, int timeoutMs, quint32& value, bool quiet)
{
    value = 0;
    Stopwatch stopwatch;
    stopwatch.start();
    std::array<char, protocol::kAckSize> area{};
    for (;;) {
        // A datagram longer than an acknowledgement fails to receive, so it can never be taken for one; a
        // shorter one is not an acknowledgement either: a busy status cut short must not read as "done".
        const int received = receive(area.data(), protocol::kAckSize);
        if (received > 0 && received != protocol::kAckSize) {
            qCDebug(lcComm) << "ignored:" << received << "bytes, not a 12-byte acknowledgement";
        } else if (received > 0) {
            const protocol::PacketView reply(area.data(), received);
            if (reply.code() == protocol::successCode(command)) {
                value = reply.value();
                qCDebug(lcComm) << "acknowledged:" << command;
                return Success;
            }
            if (reply.code() == protocol::errorCode(command)) {
                value = reply.value();
                qCDebug(lcComm) << "refused:" << command << "error" << value;
                UserDialogs::warning(nullptr, QString(),
                                     QStringLiteral("Error with response! Code=%1").arg(qint32(value)));
                return ErrorReply;
            }
            qCDebug(lcComm) << "ignored: not an acknowledgement of" << command;
        }
        if (float(stopwatch.elapsedMs()) >= float(timeoutMs)) {
            qCDebug(lcComm) << "no acknowledgement of" << command << "within" << timeoutMs << "ms";
            if (!quiet)
                UserDialogs::warning(nullptr, QString(), kNoResponseText);
            return TimedOut;
        }
        Clock::instance().sleepMs(kPollPauseMs);
    }
}

void BoardLink::drain(int pauseMs)
{
    std::array<char, kReplyAreaSize> discard{};
    Stopwatch stopwatch;
    stopwatch.start();
    int drained = 0;
    while (m_socket->waitForDatagram(0)) {
        UdpSocket::Endpoint sender;
        m_socket->receiveFrom(discard.data(), kReplyAreaSize, &sender);
        ++drained;
        if (drained >= kDrainLimitDatagrams || stopwatch.elapsedMs() >= kDrainLimitMs)
            break;
        if (pauseMs > 0)
            Clock::instance().sleepMs(pauseMs);
    }
    if (drained > 0)
        qCDebug(lcComm) << "drained" << drained << "waiting datagram(s)";
}

} // namespace krv
