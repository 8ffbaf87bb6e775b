/*
 * Serves a simulated gateway's network and device settings. respond() decodes the command, then,
 * under the mutex the test-side getters and setters also take, it stores a mask or gateway
 * address, stores the gateway mode byte, or builds a read reply from the stored values. Set and
 * write requests cut short get no reply at all, while a set with an unknown selector gets an error
 * reply.
 */
#include "sim/SimulatedGatewayConfig.h"

#include "protocol/GatewayConfigPacket.h"
#include "sim/BoardCodes.h"

#include <QMutexLocker>

namespace krv::sim {

namespace {

constexpr quint32 kCommandFailed = 103; // a selector the gateway does not know

} // namespace

std::vector<QByteArray> SimulatedGatewayConfig::respond(const QByteArray& request)
{
    const protocol::PacketView view(request);
    const quint32 command = view.code();
    QMutexLocker lock(&m_mutex);
    switch (command) {
    case board::kGatewaySetAddress: {
        if (view.size() < gwconfig::kSetAddressSize)
            return {};
        const quint32 selector = view.word(gwconfig::kSelectorOffset);
        // Read with networkWord, so the address is kept in the same network byte order as the
        // defaults in the header.
        const quint32 address = view.networkWord(gwconfig::kAddressOffset);
        if (selector == gwconfig::kSelectMask)
            m_mask = address;
        else if (selector == gwconfig::kSelectGateway)
            m_gateway = address;
        else
            return {board::errorReply(command, kCommandFailed)};
        return {board::acknowledgement(command)};
    }
    case board::kGatewayWriteDevice:
        if (view.size() < gwconfig::kDeviceBlockSize)
            return {};
        // Only the gateway mode byte is kept from the device block; the rest of it is not stored.
        m_gatewayMode = view.byte(gwconfig::kGatewayModeOffset);
        return {board::acknowledgement(command)};
    case board::kGatewayReadNetwork:
        // Read requests are answered without any size check on the request.
        return {gwconfig::networkReply(board::kMagic, m_mask, m_gateway)};
    case board::kGatewayReadDevice:
        return {gwconfig::deviceReply(board::kMagic, m_gatewayMode)};
    default:
        return {};
    }
}

quint32 SimulatedGatewayConfig::mask() const
{
    QMutexLocker lock(&m_mutex);
    return m_mask;
}

quint32 SimulatedGatewayConfig::gateway() const
{
    QMutexLocker lock(&m_mutex);
    return m_gateway;
}

void SimulatedGatewayConfig::setNetwork(quint32 mask, quint32 gateway)
{
    QMutexLocker lock(&m_mutex);
    m_mask = mask;
    m_gateway = gateway;
}

quint8 SimulatedGatewayConfig::gatewayMode() const
{
    QMutexLocker lock(&m_mutex);
    return m_gatewayMode;
}

void SimulatedGatewayConfig::setGatewayMode(quint8 mode)
{
    QMutexLocker lock(&m_mutex);
    m_gatewayMode = mode;
}

} // namespace krv::sim
