#include "sim/BoardSimulator.h"

#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "seams/Logging.h"
#include "sim/BoardActivity.h"
#include "sim/BoardTime.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <set>

namespace krv::sim {

namespace {

constexpr qint64 kIdleWaitUs = 20'000; // how often the serving thread looks at its stop request
// How often it looks at its delayed replies: board time may run ahead of real time (a test's virtual clock
// jumps), so the real time left to a reply's due time is not known in advance.
constexpr qint64 kPendingPollUs = 1000;
constexpr int kLargestDatagram = 65536;

bool isBroadcast(quint32 destination)
{
    // 0: the platform could not say where the datagram was sent; only broadcasts reach the wildcard socket
    // there anyway, since a board's own socket takes what is addressed to the board.
    return destination == 0 || destination == ipv4::kNone || ipv4::octet(destination, 3) == 255;
}

// Real time, which the debug log stream keeps (replies keep board time).
qint64 nowUs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.nsecsElapsed() / 1000;
}

} // namespace

struct BoardSimulator::Endpoint
{
    std::unique_ptr<UdpSocket> socket;
    SimulatedBoard* board = nullptr; // null: the wildcard socket of `port`
    quint16 port = 0;
};

struct BoardSimulator::PendingReply
{
    qint64 dueUs = 0;
    Endpoint* from = nullptr;
    UdpSocket::Endpoint to;
    QByteArray bytes;
};

BoardSimulator::BoardSimulator() : m_nextReplyDueUs(BoardActivity::kNothingDue) {}

BoardSimulator::~BoardSimulator()
{
    stop();
}

SimulatedBoard* BoardSimulator::addBoard(const BoardSetup& setup)
{
    Q_ASSERT_X(!m_thread, "BoardSimulator::addBoard", "boards are added before start()");
    m_boards.push_back(std::make_unique<SimulatedBoard>(setup));
    return m_boards.back().get();
}

bool BoardSimulator::start(QString* error)
{
    if (m_thread)
        return true;
    std::set<quint16> ports;
    for (const auto& board : m_boards) {
        auto endpoint = std::make_unique<Endpoint>();
        endpoint->socket =
            std::make_unique<UdpSocket>(board->setup().address, board->port(), UdpSocket::Binding::ShareAddress);
        endpoint->board = board.get();
        endpoint->port = board->port();
        if (!endpoint->socket->isOpen()) {
            if (error) {
                *error = QStringLiteral("cannot bind %1:%2 (error %3)")
                             .arg(QString::fromStdString(board->setup().address))
                             .arg(board->port())
                             .arg(socketLastError());
            }
            m_endpoints.clear();
            return false;
        }
        m_endpoints.push_back(std::move(endpoint));
        ports.insert(board->port());
    }
    for (quint16 port : ports) {
        auto endpoint = std::make_unique<Endpoint>();
        endpoint->socket = std::make_unique<UdpSocket>("0.0.0.0", port, UdpSocket::Binding::ShareAddress);
        endpoint->port = port;
        if (!endpoint->socket->isOpen()) {
            if (error)
                *error = QStringLiteral("cannot bind the broadcast socket of port %1 (error %2)")
                             .arg(port)
                             .arg(socketLastError());
            m_endpoints.clear();
            return false;
        }
        m_endpoints.push_back(std::move(endpoint));
    }

    m_thread.reset(QThread::create([this] { serve(); }));
    m_thread->setObjectName(QStringLiteral("board simulator"));
    m_thread->start();
    BoardActivity::add(this);
    return true;
}

void BoardSimulator::stop()
{
    if (!m_thread)
        return;
    BoardActivity::remove(this);
    m_thread->requestInterruption();
    m_thread->wait();
    m_thread.reset();
    m_endpoints.clear();
    m_pending.clear();
    m_nextReplyDueUs.store(BoardActivity::kNothingDue);
}

bool BoardSimulator::settled() const
{
    // The order matters: a datagram no longer waiting in a socket has been taken by the serving thread, which
    // raised m_handling before it read; once m_handling falls, its replies are sent or held in m_pending.
    for (const auto& endpoint : m_endpoints) {
        if (endpoint->socket->waitForDatagram(0))
            return false;
    }
    if (m_handling.load())
        return false;
    return m_nextReplyDueUs.load() > boardTimeUs();
}

void BoardSimulator::serve()
{
    std::vector<UdpSocket*> sockets;
    for (const auto& endpoint : m_endpoints)
        sockets.push_back(endpoint->socket.get());

    while (!QThread::currentThread()->isInterruptionRequested()) {
        UdpSocket::waitForAny(sockets, microsecondsToNextWork());
        m_handling.store(true);
        for (const auto& endpoint : m_endpoints)
            receiveFrom(*endpoint);
        sendDueReplies();
        m_handling.store(false);
        sendDueLogs();
    }
}

void BoardSimulator::receiveFrom(Endpoint& endpoint)
{
    static thread_local std::array<char, kLargestDatagram> buffer;
    for (;;) {
        UdpSocket::Endpoint sender;
        quint32 destination = 0;
        const int length = endpoint.socket->receiveFrom(buffer.data(), int(buffer.size()), &sender, &destination);
        if (length <= 0)
            return;
        ReceivedDatagram datagram{QByteArray(buffer.data(), length), sender.address, sender.port, false};
        if (endpoint.board) {
            // Windows also hands a broadcast on the board's network to a socket bound to the board's own
            // address; the wildcard socket below gives it to every board once, so this copy would be a second.
            if (destination != 0 && isBroadcast(destination))
                continue;
            dispatch(*endpoint.board, endpoint, datagram);
            continue;
        }
        if (!isBroadcast(destination)) {
            qCDebug(lcSim) << "dropped a datagram for an address without a board:" << ipv4::format(destination).c_str();
            continue;
        }
        datagram.broadcast = true;
        for (const auto& board : m_boards) {
            if (board->port() == endpoint.port) {
                if (Endpoint* own = boardEndpoint(board.get()))
                    dispatch(*board, *own, datagram);
            }
        }
    }
}

void BoardSimulator::dispatch(SimulatedBoard& board, Endpoint& replyFrom, const ReceivedDatagram& datagram)
{
    const UdpSocket::Endpoint requester{datagram.senderAddress, datagram.senderPort};
    BoardActivity::noteWork();
    for (OutgoingReply& reply : board.handle(datagram)) {
        Endpoint* from = reply.fromAddress != 0 ? endpointAt(reply.fromAddress, replyFrom.port) : &replyFrom;
        if (!from) {
            qCWarning(lcSim) << "no board at" << ipv4::format(reply.fromAddress).c_str() << "to send a reply from";
            continue;
        }
        m_pending.push_back({boardTimeUs() + qint64(reply.delayMs) * 1000, from, requester, std::move(reply.bytes)});
    }
    sendDueReplies();
}

void BoardSimulator::sendDueReplies()
{
    // Replies leave in the order they became due; equal times keep the order they were made in.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const PendingReply& a, const PendingReply& b) { return a.dueUs < b.dueUs; });
    const qint64 now = boardTimeUs();
    auto due = m_pending.begin();
    for (; due != m_pending.end() && due->dueUs <= now; ++due) {
        due->from->socket->sendTo(due->bytes.constData(), int(due->bytes.size()), due->to.port,
                                  ipv4::format(due->to.address));
        BoardActivity::noteWork();
    }
    m_pending.erase(m_pending.begin(), due);
    m_nextReplyDueUs.store(m_pending.empty() ? BoardActivity::kNothingDue : m_pending.front().dueUs);
}

void BoardSimulator::sendDueLogs()
{
    const qint64 now = nowUs();
    for (const auto& endpoint : m_endpoints) {
        if (!endpoint->board)
            continue;
        for (const SimulatedLog::Outgoing& datagram : endpoint->board->log().takeDue(now)) {
            endpoint->socket->sendTo(datagram.bytes.constData(), int(datagram.bytes.size()), datagram.to.port,
                                     ipv4::format(datagram.to.address));
        }
    }
}

qint64 BoardSimulator::microsecondsToNextWork() const
{
    qint64 next = kIdleWaitUs;
    const qint64 boardNow = boardTimeUs();
    for (const PendingReply& reply : m_pending)
        next = std::min(next, std::clamp<qint64>(reply.dueUs - boardNow, 0, kPendingPollUs));
    const qint64 now = nowUs();
    for (const auto& board : m_boards)
        next = board->log().microsecondsToNext(now, next);
    return next;
}

BoardSimulator::Endpoint* BoardSimulator::endpointAt(quint32 address, quint16 port)
{
    for (const auto& endpoint : m_endpoints) {
        if (endpoint->board && endpoint->board->address() == address && endpoint->port == port)
            return endpoint.get();
    }
    return nullptr;
}

BoardSimulator::Endpoint* BoardSimulator::boardEndpoint(const SimulatedBoard* board)
{
    for (const auto& endpoint : m_endpoints) {
        if (endpoint->board == board)
            return endpoint.get();
    }
    return nullptr;
}

} // namespace krv::sim
