/*
 * Finds boards on the local network by broadcasting the identify request through a socket bound to
 * each IPv4 adapter and collecting the answers. forEachAdapterSocket opens one socket per adapter,
 * last to first. broadcastOnEveryAdapter and discoverOnEveryAdapter send through that socket, and
 * discovery then hands it to a listener. The two listeners differ only in when they stop; both
 * feed datagrams to an AnswerCollector, which filters them and appends one record per new sender
 * to the caller's list. A stop request is checked before each adapter and between waits, and keeps
 * the records found so far.
 */
#include "controllers/Discovery.h"

#include "comm/NetworkAdapters.h"
#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "seams/Clock.h"
#include "seams/Logging.h"

#include <QSet>

#include <array>
#include <memory>

namespace krv {

const QString kNoAdapterText = QStringLiteral("ERROR: Network Adapter could not be found");

namespace {

// How long listenForQuietWindow goes on after the request, or after the last new board, before it
// stops.
constexpr double kQuietWindowMs = 200.0;
// Both listeners sleep this long after each new board before they wait again.
constexpr int kAfterAnswerPauseMs = 15;
// The number of consecutive polls without a new board that ends listenForCountdown.
constexpr int kCountdownPolls = 10;

// An empty StopRequest never stops the scan; a set one is called, and a true answer is traced.
bool stopAsked(const StopRequest& stopRequested)
{
    if (!stopRequested || !stopRequested())
        return false;
    qCDebug(lcComm) << "scan stopped on request";
    return true;
}

// Takes an adapter's answers one datagram at a time and keeps the records of the boards among them: each
// sender once, at most kMaxBoardsPerAdapter of them. Everything else is dropped and traced.
class AnswerCollector
{
public:
    enum class Take { Nothing, NewBoard, Dropped };

    AnswerCollector(UdpSocket& socket, const std::string& adapterIp, quint16 boardPort,
                    QList<DeviceRecord>& records, bool cutLonger)
        : m_socket(socket), m_adapterIp(adapterIp), m_boardPort(boardPort), m_records(records), m_cutLonger(cutLonger)
    {
    }

    // Reads one datagram into the fixed buffer. A zero-byte receive gives Nothing, and NewBoard
    // comes only after a record was appended. Every other path gives Dropped, so only NewBoard
    // extends a listener's window.
    Take takeOne()
    {
        UdpSocket::Endpoint sender;
        int received = m_socket.receiveFrom(m_buffer.data(), int(m_buffer.size()), &sender);
        if (received == 0)
            return Take::Nothing;
        if (received < 0) {
            // The buffer holds exactly one identify reply, so a longer datagram fails with a
            // message-too-long error. Only a collector made with cutLonger, as in the countdown
            // listener, goes on with the bytes that fit.
            if (!m_cutLonger || !isMessageTooLong(socketLastError()))
                return Take::Dropped; // a failed receive, or longer than an identify reply
            received = int(m_buffer.size()); // a longer answer still counts, with its first 32 bytes
        }
        const protocol::PacketView datagram(m_buffer.data(), received);
        // Neither the magic nor the board address in the answer is examined: the reply code marks an answer.
        if (datagram.code() != protocol::successCode(identify::kCommand))
            return Take::Dropped;
        const QString from = QStringLiteral("%1:%2").arg(QString::fromStdString(ipv4::format(sender.address))).arg(sender.port);
        if (received < identify::kReplySize) {
            qCDebug(lcComm).noquote() << "dropped an identify answer of" << received << "bytes from" << from
                                      << "(shorter than an identify reply)";
            return Take::Dropped;
        }
        if (sender.port != m_boardPort) {
            qCDebug(lcComm).noquote() << "dropped an identify answer from" << from << "(not the port asked)";
            return Take::Dropped;
        }
        // These checks run in this order. A repeat from a known board is therefore reported as
        // repeated even once the limit is reached, and the limit turns away only new senders.
        if (m_boards.contains(sender.address)) {
            qCDebug(lcComm).noquote() << "dropped a repeated identify answer from" << from;
            return Take::Dropped;
        }
        if (m_boards.size() >= kMaxBoardsPerAdapter) {
            qCDebug(lcComm).noquote() << "dropped an identify answer from" << from << "(board limit reached)";
            return Take::Dropped;
        }
        m_boards.insert(sender.address);
        m_records.append(identify::toRecord(identify::decode(datagram), m_adapterIp));
        return Take::NewBoard;
    }

private:
    UdpSocket& m_socket;
    // Held by reference, so the caller's string must outlive the collector. In discovery it is a
    // temporary that lives until the listen call returns.
    const std::string& m_adapterIp;
    quint16 m_boardPort;
    QList<DeviceRecord>& m_records;
    bool m_cutLonger;
    QSet<quint32> m_boards; // senders heard through this adapter
    // Exactly one identify reply long, which is what makes longer datagrams fail to receive.
    std::array<char, identify::kReplySize> m_buffer{};
};

} // namespace

bool forEachAdapterSocket(const std::function<void(UdpSocket& socket, quint32 adapterAddress)>& visit)
{
    AdapterAddresses addresses{};
    AdapterAddresses masks{};
    const int count = enumerateAdapters(addresses, masks);
    std::unique_ptr<UdpSocket> socket;
    for (int adapter = count - 1; adapter >= 0; --adapter) {
        socket.reset(); // the previous adapter's socket closes before the next opens
        socket = std::make_unique<UdpSocket>(ipv4::format(addresses[size_t(adapter)]), 0);
        socket->enableBroadcast();
        visit(*socket, addresses[size_t(adapter)]);
    }
    // True whenever an adapter was enumerated, even if visit sent nothing through it.
    return count > 0;
}

bool broadcastOnEveryAdapter(quint16 port, const std::function<QByteArray(quint32 adapterAddress)>& datagramFor)
{
    return forEachAdapterSocket([&](UdpSocket& socket, quint32 adapterAddress) {
        const QByteArray datagram = datagramFor(adapterAddress);
        if (datagram.isEmpty())
            return; // nothing for this adapter
        socket.sendTo(datagram.constData(), int(datagram.size()), port, socket.broadcastAddress());
    });
}

void discoverOnEveryAdapter(quint16 port, const AdapterListener& listen, QList<DeviceRecord>& records,
                            QString& errorText, const StopRequest& stopRequested)
{
    // Both outputs are cleared first, so records from an earlier scan never mix with this one.
    records.clear();
    errorText.clear();
    const QByteArray request = identify::request();
    const bool anyAdapter = forEachAdapterSocket([&](UdpSocket& socket, quint32 adapterAddress) {
        if (stopAsked(stopRequested))
            return; // the adapters left are not asked
        socket.sendTo(request.constData(), int(request.size()), port, socket.broadcastAddress());
        listen(socket, ipv4::format(adapterAddress), port, records, stopRequested);
    });
    if (!anyAdapter)
        errorText = kNoAdapterText;
}

void listenForQuietWindow(UdpSocket& socket, const std::string& adapterIp, quint16 boardPort,
                          QList<DeviceRecord>& records, const StopRequest& stopRequested)
{
    // No cutting here: a datagram longer than an identify reply is dropped.
    AnswerCollector answers(socket, adapterIp, boardPort, records, false);
    Stopwatch sinceRequest;
    sinceRequest.start();
    Stopwatch sinceLastBoard;
    sinceLastBoard.start();
    for (;;) {
        if (stopAsked(stopRequested))
            return;
        // The wait ends at whichever limit comes first. For example, a new board heard 1900 ms
        // after the request leaves min(200, 2000 - 1900) = 100 ms, so the 2000 ms cap still holds.
        // The wait below is given in microseconds, and its added 1 keeps a fraction of a
        // millisecond from becoming a zero wait.
        const double remainingMs = qMin(kQuietWindowMs - sinceLastBoard.elapsedMs(),
                                         double(kMaxListeningMs) - sinceRequest.elapsedMs());
        if (remainingMs <= 0.0)
            return;
        // Sleeping in the readiness wait instead of 1 ms polls keeps the 200 ms rule and the CPU idle; the
        // slices let a stop request end the wait soon.
        if (!socket.waitForDatagram(qint64(qMin(remainingMs, double(kStopPollMs)) * 1000.0) + 1))
            continue;
        // Only a new board restarts the 200 ms window; repeats and dropped datagrams leave it
        // running.
        if (answers.takeOne() == AnswerCollector::Take::NewBoard) {
            sinceLastBoard.start();
            Clock::instance().sleepMs(kAfterAnswerPauseMs);
        }
    }
}

void listenForCountdown(UdpSocket& socket, const std::string& adapterIp, quint16 boardPort,
                        QList<DeviceRecord>& records, const StopRequest& stopRequested)
{
    AnswerCollector answers(socket, adapterIp, boardPort, records, true);
    Stopwatch sinceRequest;
    sinceRequest.start();
    // Each pass is one poll. A new board resets the count to ten, and anything else uses one up.
    // After the last new board, listening therefore goes on for ten more polls, each a readiness
    // wait plus at least a 1 ms sleep.
    int countdown = kCountdownPolls;
    while (countdown > 0) {
        // The 2000 ms cap ends the listening even while new boards keep arriving.
        if (stopAsked(stopRequested) || sinceRequest.elapsedMs() >= double(kMaxListeningMs))
            return;
        socket.waitForDatagram(UdpSocket::kReadinessWaitUs); // each poll's short readiness check, as before
        if (answers.takeOne() == AnswerCollector::Take::NewBoard) {
            countdown = kCountdownPolls;
            Clock::instance().sleepMs(kAfterAnswerPauseMs);
        } else {
            --countdown;
        }
        Clock::instance().sleepMs(1);
    }
}

} // namespace krv
