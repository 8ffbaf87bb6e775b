#include "comm/BoardLink.h"

#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "seams/Clock.h"
#include "seams/Logging.h"

#include <array>
#include <cstring>

namespace krv {

namespace {

constexpr int kReplyAreaSize = 1500;
// The longest real-time slice of a readiness wait between polls. It wakes at once when a datagram arrives;
// the slice only bounds how late the deadline is seen, also when a test runs the clock faster.
constexpr qint64 kReadinessSliceUs = 1000;
// Datagrams from other hosts dropped in one receive before it reports "nothing" and lets its caller look at
// the clock: a flood from elsewhere must not keep a wait from ending.
constexpr int kForeignDropsPerReceive = 64;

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
    : m_socket(std::make_unique<UdpSocket>(adapterIp, 0))
    , m_boardAddress(boardAddress)
    , m_port(port)
    , m_replyPort(port)
    , m_magic(magic)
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
    m_replyPort = port; // the board answers a command from the port that took it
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
        const bool fromTheBoard = sender.address == m_boardAddress && sender.port == m_replyPort;
        if (fromTheBoard || (received < 0 && sender.address == 0)) {
            qCDebug(lcComm).noquote() << "received" << (received > 0 ? hex(codeOf(buffer, received)) : QString())
                                      << received << "bytes from the board";
            return received;
        }
        qCDebug(lcComm).noquote() << "dropped a datagram from" << QString::fromStdString(ipv4::format(sender.address))
                                  << sender.port << "(not the board's command port)";
    }
    return 0;
}

bool BoardLink::waitForDatagram(qint64 timeoutUs) const
{
    return m_socket->waitForDatagram(timeoutUs);
}

ReplyRule ReplyRule::acknowledgement(int timeoutMs)
{
    // A datagram longer than an acknowledgement fails to receive, so it can never be taken for one; a shorter
    // one is not an acknowledgement either: a busy status cut short must not read as "done".
    ReplyRule rule;
    rule.timeoutMs = timeoutMs;
    rule.receiveBytes = protocol::kAckSize;
    rule.exactBytes = protocol::kAckSize;
    return rule;
}

ReplyRule ReplyRule::reply(int timeoutMs)
{
    ReplyRule rule;
    rule.timeoutMs = timeoutMs;
    rule.receiveBytes = kReplyAreaSize;
    rule.checkMagic = true;
    return rule;
}

Reply BoardLink::await(quint32 command, const ReplyRule& rule)
{
    QByteArray area(qMax(rule.receiveBytes, protocol::kHeaderSize), '\0');
    Stopwatch stopwatch;
    stopwatch.start();
    for (int poll = 1;; ++poll) {
        if (rule.stoppable && stopRequested()) {
            qCDebug(lcComm) << "asked to stop while waiting for" << hex(command);
            return {WaitResult::Stopped, 0, {}};
        }
        int received = receive(area.data(), rule.receiveBytes);
        if (received < 0 && rule.cutLonger && isMessageTooLong(socketLastError()))
            received = rule.receiveBytes; // the first bytes of a longer datagram are there
        const protocol::PacketView datagram(area.constData(), qMax(received, 0));
        const bool success = received > 0 && datagram.code() == protocol::successCode(command);
        const bool error = received > 0 && datagram.code() == protocol::errorCode(command);
        bool ignored = false;
        if (received != 0 && rule.firstDatagramEnds) {
            // The board's first word on the matter ends the wait, whatever it was.
            if (success)
                return {WaitResult::Success, datagram.value(), area.left(received)};
            qCDebug(lcComm) << "the first datagram is no reply to" << hex(command) << ": the wait ends";
            return {WaitResult::TimedOut, 0, {}};
        }
        if (received > 0) {
            ignored = true;
            if (received < rule.minBytes || (rule.exactBytes > 0 && received != rule.exactBytes)) {
                qCDebug(lcComm) << "ignored:" << received << "bytes, not the length of a reply to" << hex(command);
            } else if (rule.checkMagic && datagram.magic() != m_magic) {
                qCDebug(lcComm) << "ignored: another magic";
            } else if (success || (error && rule.errorEnds)) {
                qCDebug(lcComm) << (success ? "reply: success" : "reply: error") << datagram.value();
                return {success ? WaitResult::Success : WaitResult::ErrorReply, datagram.value(),
                        area.left(received)};
            } else {
                qCDebug(lcComm) << "ignored: not a reply to" << hex(command);
            }
        }
        const bool over = rule.polls > 0 ? poll >= rule.polls : stopwatch.elapsedMs() >= double(rule.timeoutMs);
        if (over) {
            qCDebug(lcComm) << "no reply to" << hex(command);
            return {WaitResult::TimedOut, 0, {}};
        }
        if (ignored && rule.polls == 0)
            continue; // someone else's datagram, or a stray one: look again at once
        if (rule.readinessWait)
            waitForDatagram(kReadinessSliceUs);
        else
            Clock::instance().sleepMs(rule.pollPauseMs);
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
