#pragma once

#include "protocol/DeviceRecord.h"

#include <QList>
#include <QString>

#include <functional>

namespace krv {

class UdpSocket;

// Asked between short receive waits (at most kStopPollMs apart), from the scanning thread: true ends the scan
// at once with what it has found so far. Another thread sets what it reads (an atomic flag, a link's stop).
using StopRequest = std::function<bool()>;

// Runs one scan over every adapter of the PC: from the last adapter to the first, a socket bound to the
// adapter broadcasts the identify request to `port`, and `listen` collects that adapter's answers. With no
// adapter, nothing is sent and `errorText` says so. A stop request ends it before the next adapter.
using AdapterListener = std::function<void(UdpSocket& socket, const std::string& adapterIp, quint16 boardPort,
                                           QList<DeviceRecord>& records, const StopRequest& stopRequested)>;
void discoverOnEveryAdapter(quint16 port, const AdapterListener& listen, QList<DeviceRecord>& records,
                            QString& errorText, const StopRequest& stopRequested = {});

// Calls `visit` with a broadcast-enabled socket bound to each adapter of the PC, from the last adapter to the
// first (each socket is closed before the next opens). False when the PC has no adapter with an IPv4 address.
bool forEachAdapterSocket(const std::function<void(UdpSocket& socket, quint32 adapterAddress)>& visit);

// Sends `datagram` as a broadcast to `port` through every adapter, last to first. False (and nothing sent)
// when the PC has no adapter with an IPv4 address. `datagramFor` builds the datagram for an adapter.
// `datagramFor` returns an empty array for an adapter that is to be left out.
bool broadcastOnEveryAdapter(quint16 port, const std::function<QByteArray(quint32 adapterAddress)>& datagramFor);

// What both listeners take as an answer: a datagram of at least an identify reply's length with the identify
// reply code (the magic is not examined), from `boardPort`, the port the request went to (a board answers from
// the port that took the request). Each sender is one board: it counts once per adapter however often it
// answers, and only a board not heard before through the adapter extends the listening. However many answers
// arrive, an adapter's listening ends after kMaxListeningMs, and it keeps at most kMaxBoardsPerAdapter boards.
constexpr int kMaxListeningMs = 2000;
constexpr int kMaxBoardsPerAdapter = 512;
constexpr int kStopPollMs = 50;

// Listens the way ZELTA boards are listened for: until 200 ms pass since the request or the last new board.
void listenForQuietWindow(UdpSocket& socket, const std::string& adapterIp, quint16 boardPort,
                          QList<DeviceRecord>& records, const StopRequest& stopRequested = {});
// Listens the way gateways are listened for: until ten polls in a row bring no new board. An answer longer than
// an identify reply is accepted with its first 32 bytes.
void listenForCountdown(UdpSocket& socket, const std::string& adapterIp, quint16 boardPort,
                        QList<DeviceRecord>& records, const StopRequest& stopRequested = {});

extern const QString kNoAdapterText; // "ERROR: Network Adapter could not be found"

} // namespace krv
