#pragma once

#include "protocol/DeviceRecord.h"

#include <QList>
#include <QString>

#include <functional>

namespace krv {

// What one scan of the network found: the boards on the ZELTA port, then the gateways on theirs, in the order
// they answered, through every adapter.
struct ScanResult
{
    QList<DeviceRecord> records;
    QString error; // the scan's own failure ("ERROR: Network Adapter could not be found"), empty otherwise
    bool stopped = false; // a stop request ended it: `records` holds what it had found by then
};

// Scans the ZELTA port and then the gateway port through every adapter. Both scans fail the same way (no
// adapter): the gateway scan is not run then. Each board is one record per adapter that reached it, as the
// device table lists them. Each adapter's listening is bounded (controllers/Discovery.h), so a scan ends
// however many answers arrive. `stopRequested` may be set from another thread (e.g. Ctrl-C): it is read at
// least every 50 ms and ends the scan at once, with what it found so far.
ScanResult scanBoards(const std::function<bool()>& stopRequested = {});

// `records` with each board once (a board reached through two adapters answers twice: the first adapter
// that found it on its own network, else the first that found it), and only those found through `adapter`
// when one is given.
QList<DeviceRecord> eachBoardOnce(const QList<DeviceRecord>& records, const QString& adapter = QString());

// The five texts a controller is built from.
DeviceIdentity identityOf(const DeviceRecord& record);

// Whether the board answered through an adapter whose network it is not on (under the adapter's mask): it
// cannot be talked to directly then. False when the adapter is gone: let the presence check decide.
bool isOutsideAdapterSubnet(const DeviceRecord& record);

} // namespace krv
