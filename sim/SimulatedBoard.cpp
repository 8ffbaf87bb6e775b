#include "sim/SimulatedBoard.h"

#include "comm/Ipv4.h"
#include "comm/Protocol.h"
#include "controllers/FirmwareConfigPacket.h"
#include "controllers/IdentifyPacket.h"
#include "controllers/IpAssignPacket.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>

namespace krv::sim {

using protocol::PacketView;

quint32 ReceivedDatagram::command() const
{
    return PacketView(bytes).code();
}

SimulatedBoard::SimulatedBoard(BoardSetup setup) : m_setup(std::move(setup)), m_address(ipv4::parse(m_setup.address))
{
}

BoardSetup SimulatedBoard::setup() const
{
    QMutexLocker lock(&m_mutex);
    return m_setup;
}

quint16 SimulatedBoard::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_setup.kind == BoardKind::Gateway ? protocol::kGatewayPort : protocol::kBoardPort;
}

quint32 SimulatedBoard::address() const
{
    return m_address; // fixed at construction
}

void SimulatedBoard::setMode(BoardMode mode)
{
    QMutexLocker lock(&m_mutex);
    m_setup.mode = mode;
}

quint32 SimulatedBoard::assignedAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_assignedAddress;
}

void SimulatedBoard::addFault(const Fault& fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults.push_back(fault);
}

void SimulatedBoard::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

QList<ReceivedDatagram> SimulatedBoard::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

int SimulatedBoard::countLocked(std::optional<quint32> command) const
{
    if (!command)
        return int(m_received.size());
    return int(std::count_if(m_received.cbegin(), m_received.cend(),
                             [&](const ReceivedDatagram& datagram) { return datagram.command() == *command; }));
}

int SimulatedBoard::receivedCount(std::optional<quint32> command) const
{
    QMutexLocker lock(&m_mutex);
    return countLocked(command);
}

void SimulatedBoard::clearReceived()
{
    QMutexLocker lock(&m_mutex);
    m_received.clear();
}

bool SimulatedBoard::waitForReceived(int count, int timeoutMs, std::optional<quint32> command) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (countLocked(command) < count) {
        if (!m_receivedChanged.wait(&m_mutex, deadline))
            return countLocked(command) >= count;
    }
    return true;
}

std::vector<OutgoingReply> SimulatedBoard::handle(const ReceivedDatagram& datagram)
{
    {
        QMutexLocker lock(&m_mutex);
        m_received.append(datagram);
        m_receivedChanged.wakeAll();
    }
    const PacketView view(datagram.bytes);
    // A board only understands its own frame; anything shorter than a header or with another magic is
    // noise on the wire.
    if (view.size() < protocol::kHeaderSize || view.magic() != protocol::kPacketMagic)
        return {};
    return applyFaults(view.code(), respond(datagram.bytes));
}

std::vector<QByteArray> SimulatedBoard::respond(const QByteArray& request)
{
    const quint32 command = PacketView(request).code();
    switch (command) {
    case identify::kCommand:
        return {identifyReply()};
    case ipassign::kCommand:
        return takeAddress(request);
    case fwconfig::kReadCommand:
    case fwconfig::kWriteCommand:
    case fwconfig::kSaveCommand:
        return m_config.respond(request);
    default:
        return {}; // a command this board does not know goes unanswered
    }
}

QByteArray SimulatedBoard::identifyReply() const
{
    QMutexLocker lock(&m_mutex);
    identify::Reply reply;
    reply.address = m_address;
    reply.model = m_setup.model;
    reply.firmwareVersion = m_setup.firmwareVersion;
    reply.fpgaVersion = m_setup.fpgaVersion;
    reply.bootLoaderVersion = m_setup.bootLoaderVersion;
    reply.mac = m_setup.mac;
    if (m_setup.modeMark)
        reply.modeMark = *m_setup.modeMark;
    else if (m_setup.mode == BoardMode::BootLoader)
        reply.modeMark = {identify::kBootLoaderMark0, identify::kBootLoaderMark1};
    return identify::encode(reply);
}

std::vector<QByteArray> SimulatedBoard::takeAddress(const QByteArray& request)
{
    const PacketView view(request);
    // The key guards against stray datagrams; a board ignores a request without it, or one cut short.
    if (view.size() < ipassign::kRequestSize || view.word(ipassign::kKeyOffset) != ipassign::kKey)
        return {};
    QMutexLocker lock(&m_mutex);
    m_assignedAddress = view.networkWord(ipassign::kAddressOffset);
    return {protocol::acknowledgement(protocol::kPacketMagic, ipassign::kCommand)};
}

std::vector<OutgoingReply> SimulatedBoard::applyFaults(quint32 command, std::vector<QByteArray> replies)
{
    std::vector<OutgoingReply> outgoing;
    outgoing.reserve(replies.size());
    for (QByteArray& reply : replies)
        outgoing.push_back({std::move(reply), 0});

    QMutexLocker lock(&m_mutex);
    for (Fault& fault : m_faults) {
        if (fault.count == 0 || (fault.command && *fault.command != command))
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count > 0)
            --fault.count;
        switch (fault.kind) {
        case Fault::Kind::Drop:
            return {}; // a dropped request leaves nothing for later faults to act on
        case Fault::Kind::Delay:
            for (OutgoingReply& reply : outgoing)
                reply.delayMs += fault.delayMs;
            break;
        case Fault::Kind::ErrorReply:
            outgoing = {{protocol::errorReply(protocol::kPacketMagic, command, fault.errorCode), 0}};
            break;
        case Fault::Kind::WrongMagic:
            for (OutgoingReply& reply : outgoing) {
                if (reply.bytes.size() >= 4)
                    qToLittleEndian<quint32>(~protocol::kPacketMagic, reply.bytes.data());
            }
            break;
        case Fault::Kind::Duplicate: {
            const std::vector<OutgoingReply> copies = outgoing;
            outgoing.insert(outgoing.end(), copies.begin(), copies.end());
            break;
        }
        case Fault::Kind::Replace:
            outgoing = {{fault.reply, 0}};
            break;
        case Fault::Kind::Oversize:
            for (OutgoingReply& reply : outgoing)
                reply.bytes.append(QByteArray(qMax(fault.extraBytes, 0), '\0'));
            break;
        }
    }
    return outgoing;
}

const char* kindName(BoardKind kind)
{
    switch (kind) {
    case BoardKind::Zelta:
        return "zelta";
    case BoardKind::Gateway:
        return "gateway";
    case BoardKind::Generic:
        return "generic";
    }
    return "?";
}

} // namespace krv::sim
