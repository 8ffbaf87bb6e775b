/*
 * Asks named boards who they are, each by a unicast request. Each address is first matched to the
 * local adapter whose network holds it, and one UDP socket is opened per such adapter. A board
 * with no such adapter, or whose socket failed to open, goes to notAsked. Then rounds of requests
 * go out on every family command port to each board still silent, and replies are read from all
 * sockets until every board has answered or the round's wait runs out. Records come back in the
 * order the boards were asked, and the silent boards are listed as unanswered.
 */
#include "services/BoardIdentify.h"

#include "comm/NetworkAdapters.h"
#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "protocol/BoardFamily.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "seams/Logging.h"

#include <QHash>
#include <QSet>

#include <array>
#include <map>
#include <memory>
#include <optional>

namespace krv {

namespace {

// A 20 ms wait per poll means a stop request is noticed within about that long, even when nothing
// arrives.
constexpr int kPollUs = 20'000; // between looks at the stop request

// The adapter (network order) on whose network `board` is, if any.
std::optional<quint32> adapterFor(quint32 board, const AdapterAddresses& addresses, const AdapterAddresses& masks,
                                  int count)
{
    for (int i = 0; i < count; ++i) {
        const quint32 mask = masks[size_t(i)];
        if (mask != 0 && (board & mask) == (addresses[size_t(i)] & mask))
            return addresses[size_t(i)];
    }
    return std::nullopt;
}

// The command ports of the families, each once, in the order a scan asks them.
QList<quint16> commandPorts()
{
    QList<quint16> ports;
    // Several families may share a port; keeping each port once means a board gets one request per
    // distinct port, in the order families::all() lists them.
    for (const BoardFamily& family : families::all()) {
        if (!ports.contains(family.port))
            ports.append(family.port);
    }
    return ports;
}

} // namespace

IdentifyResult identifyBoards(const QStringList& addresses, int attempts, int waitMs,
                              const std::function<bool()>& stopRequested)
{
    IdentifyResult result;
    AdapterAddresses adapterAddresses{};
    AdapterAddresses masks{};
    const int adapterCount = enumerateAdapters(adapterAddresses, masks);

    // One socket per adapter that has boards to ask.
    std::map<quint32, std::unique_ptr<UdpSocket>> sockets;
    // Records which adapter's socket asks each board; the same map later checks that a reply
    // arrived on that board's own socket.
    QHash<quint32, quint32> adapterOf; // board -> adapter
    QList<quint32> asked;
    for (const QString& text : addresses) {
        const quint32 board = ipv4::parse(text.toStdString());
        // Duplicates are skipped, whether the parsed address was already asked (two spellings of
        // one address included) or the same text was already refused.
        if (asked.contains(board) || result.notAsked.contains(text))
            continue;
        const std::optional<quint32> adapter = adapterFor(board, adapterAddresses, masks, adapterCount);
        if (!adapter) {
            result.notAsked.append(text);
            continue;
        }
        // The socket is opened on the adapter's address with port 0, which lets the system pick a
        // free port. If opening fails, only this board is refused, and a later board on the same
        // adapter tries again.
        if (!sockets.count(*adapter)) {
            auto socket = std::make_unique<UdpSocket>(ipv4::format(*adapter), 0);
            if (!socket->isOpen()) {
                result.notAsked.append(text);
                continue;
            }
            sockets.emplace(*adapter, std::move(socket));
        }
        adapterOf.insert(board, *adapter);
        asked.append(board);
    }

    const QByteArray request = identify::request();
    const QList<quint16> ports = commandPorts();
    QHash<quint32, DeviceRecord> answered;
    // The buffer holds one byte beyond the reply size, so a longer datagram reads as more than
    // kReplySize and is dropped instead of passing as an exact fit.
    std::array<char, identify::kReplySize + 1> buffer{};
    std::vector<UdpSocket*> waitSet;
    for (const auto& entry : sockets)
        waitSet.push_back(entry.second.get());

    // Each attempt re-sends only to boards not yet answered and stops early once all have
    // answered. With attempts 0, nothing is sent and every asked board ends up unanswered.
    for (int attempt = 0; attempt < attempts && answered.size() < asked.size(); ++attempt) {
        for (const quint32 board : std::as_const(asked)) {
            if (answered.contains(board))
                continue;
            for (const quint16 port : ports)
                sockets.at(adapterOf.value(board))->sendTo(request.constData(), int(request.size()), port,
                                                           ipv4::format(board));
        }
        Stopwatch waiting;
        waiting.start();
        // waitMs applies to each attempt, since the stopwatch restarts with each round of
        // requests.
        while (answered.size() < asked.size() && waiting.elapsedMs() < waitMs) {
            // Returning here gives only notAsked: records and unanswered are filled after the
            // loops, so they stay empty on a stop.
            if (stopRequested && stopRequested())
                return result;
            // A false result means nothing arrived within the poll, so the loop goes back to check
            // the stop request and the time.
            if (!UdpSocket::waitForAny(waitSet, kPollUs))
                continue;
            for (const auto& [adapter, socket] : sockets) {
                // Everything waiting, each datagram judged on its own: a bounded number per look, so that a
                // flood cannot hold the wait.
                for (int read = 0; read < 64 && socket->waitForDatagram(0); ++read) {
                    UdpSocket::Endpoint sender;
                    const int received = socket->receiveFrom(buffer.data(), int(buffer.size()), &sender);
                    // A failed receive can return a negative count; clamping it to 0 keeps the
                    // view's length from going negative.
                    const protocol::PacketView datagram(buffer.data(), qMax(received, 0));
                    // A reply counts only if it comes from an asked board, on the socket of that
                    // board's own adapter, and from one of the command ports.
                    const bool fromAsked = asked.contains(sender.address) && adapterOf.value(sender.address) == adapter &&
                                           ports.contains(sender.port);
                    if (received != identify::kReplySize || !fromAsked ||
                        datagram.code() != protocol::successCode(identify::kCommand)) {
                        qCDebug(lcComm) << "identify: dropped" << received << "bytes from"
                                         << QString::fromStdString(ipv4::format(sender.address)) << sender.port;
                        continue;
                    }
                    // The first valid reply wins, and an answer from a second port leaves the
                    // record unchanged; the record takes the adapter it arrived through.
                    if (!answered.contains(sender.address))
                        answered.insert(sender.address, identify::toRecord(identify::decode(datagram),
                                                                           ipv4::format(adapter)));
                }
            }
        }
    }
    // Walking `asked` rather than the hash keeps the records in the order the boards were
    // requested.
    for (const quint32 board : std::as_const(asked)) {
        if (answered.contains(board))
            result.records.append(answered.value(board));
        else
            result.unanswered.append(QString::fromStdString(ipv4::format(board)));
    }
    return result;
}

} // namespace krv
