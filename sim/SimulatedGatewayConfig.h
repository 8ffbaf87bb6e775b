#pragma once

#include <QByteArray>
#include <QMutex>

#include <vector>

namespace krv::sim {

// What a simulated gateway keeps besides its address: its network mask, its gateway address (both in
// network byte order) and the gateway mode byte of its device configuration. It answers the set, write and
// read commands for them. Thread-safe: tests set and read it while the simulator thread serves requests.
class SimulatedGatewayConfig
{
public:
    // What the gateway sends back for one of its configuration commands; nothing for a request cut short
    // and for any other command.
    std::vector<QByteArray> respond(const QByteArray& request);

    quint32 mask() const;
    quint32 gateway() const;
    void setNetwork(quint32 mask, quint32 gateway);
    quint8 gatewayMode() const;
    void setGatewayMode(quint8 mode);

private:
    mutable QMutex m_mutex;
    quint32 m_mask = 0x00FFFFFF;    // 255.255.255.0
    quint32 m_gateway = 0x0100A8C0; // 192.168.0.1
    quint8 m_gatewayMode = 0;
};

} // namespace krv::sim
