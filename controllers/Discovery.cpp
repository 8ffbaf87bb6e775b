#include "controllers/Discovery.h"

#include "comm/NetworkAdapters.h"
#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "seams/Clock.h"

#include <array>
#include <memory>

namespace krv {

const QString kNoAdapterText = QStringLiteral("ERROR: Network Adapter could not be found");

namespace {

constexpr double kQuietWindowMs = 200.0;
constexpr int kAfterAnswerPauseMs = 15;
constexpr int kCountdownPolls = 10;

bool isIdentifyAnswer(const protocol::PacketView& datagram)
{
    // Neither the magic nor the sender is examined: the reply code alone marks an answer.
    return datagram.code() == protocol::successCode(identify::kCommand);
}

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
                            QString& errorText)
{
    records.clear();
    errorText.clear();
    const QByteArray request = identify::request();
    const bool anyAdapter = forEachAdapterSocket([&](UdpSocket& socket, quint32 adapterAddress) {
        socket.sendTo(request.constData(), int(request.size()), port, socket.broadcastAddress());
        listen(socket, ipv4::format(adapterAddress), records);
    });
    if (!anyAdapter)
        errorText = kNoAdapterText;
}

void listenForQuietWindow(UdpSocket& socket, const std::string& adapterIp, QList<DeviceRecord>& records)
{
    std::array<char, identify::kReplySize> buffer{};
    Stopwatch sinceLastAnswer;
    sinceLastAnswer.start();
    for (;;) {
        const double remainingMs = kQuietWindowMs - sinceLastAnswer.elapsedMs();
        if (remainingMs <= 0.0)
            return;
        // Sleeping in the readiness wait instead of 1 ms polls keeps the 200 ms rule and the CPU idle.
        if (!socket.waitForDatagram(qint64(remainingMs * 1000.0) + 1))
            continue;
        const int received = socket.receive(buffer.data(), int(buffer.size()));
        if (received <= 0)
            continue; // nothing after all, or longer than an identify reply
        const protocol::PacketView datagram(buffer.data(), received);
        if (!isIdentifyAnswer(datagram))
            continue;
        records.append(identify::toRecord(identify::decode(datagram), adapterIp));
        sinceLastAnswer.start();
        Clock::instance().sleepMs(kAfterAnswerPauseMs);
    }
}

void listenForCountdown(UdpSocket& socket, const std::string& adapterIp, QList<DeviceRecord>& records)
{
    std::array<char, identify::kReplySize> buffer{};
    int countdown = kCountdownPolls;
    while (countdown > 0) {
        int received = socket.receive(buffer.data(), int(buffer.size()));
        if (received < 0 && isMessageTooLong(socketLastError()))
            received = int(buffer.size()); // a longer answer still counts, with its first 32 bytes
        const protocol::PacketView datagram(buffer.data(), qMax(received, 0));
        if (received > 0 && isIdentifyAnswer(datagram)) {
            records.append(identify::toRecord(identify::decode(datagram), adapterIp));
            countdown = kCountdownPolls;
            Clock::instance().sleepMs(kAfterAnswerPauseMs);
        } else {
            --countdown;
        }
        Clock::instance().sleepMs(1);
    }
}

} // namespace krv
