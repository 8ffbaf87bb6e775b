#pragma once

#include "protocol/DeviceRecord.h"

#include <QList>
#include <QString>

#include <functional>

namespace krv {

class UdpSocket;

// Runs one scan over every adapter of the PC: from the last adapter to the first, a socket bound to the
// adapter broadcasts the identify request to `port`, and `listen` collects that adapter's answers. With no
// adapter, nothing is sent and `errorText` says so.
using AdapterListener =
    std::function<void(UdpSocket& socket, const std::string& adapterIp, QList<DeviceRecord>& records)>;
void discoverOnEveryAdapter(quint16 port, const AdapterListener& listen, QList<DeviceRecord>& records,
                            QString& errorText);

// Calls `visit` with a broadcast-enabled socket bound to each adapter of the PC, from the last adapter to the
// first (each socket is closed before the next opens). False when the PC has no adapter with an IPv4 address.
bool forEachAdapterSocket(const std::function<void(UdpSocket& socket, quint32 adapterAddress)>& visit);

// Sends `datagram` as a broadcast to `port` through every adapter, last to first. False (and nothing sent)
// when the PC has no adapter with an IPv4 address. `datagramFor` builds the datagram for an adapter.
// `datagramFor` returns an empty array for an adapter that is to be left out.
bool broadcastOnEveryAdapter(quint16 port, const std::function<QByteArray(quint32 adapterAddress)>& datagramFor);

// Listens the way ZELTA boards are listened for: until 200 ms pass since the request or the last answer.
void listenForQuietWindow(UdpSocket& socket, const std::string& adapterIp, QList<DeviceRecord>& records);
// Listens the way gateways are listened for: until ten polls in a row bring no answer. An answer longer than
// an identify reply is accepted with its first 32 bytes.
void listenForCountdown(UdpSocket& socket, const std::string& adapterIp, QList<DeviceRecord>& records);

extern const QString kNoAdapterText; // "ERROR: Network Adapter could not be found"

} // namespace krv
