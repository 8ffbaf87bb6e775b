/*
 * Runs the two discovery passes, the board port and then the gateway port, and folds their answers
 * into one row per board. A stop wrapper keeps the stopped flag set once it has been seen.
 * isOutsideAdapterSubnet reads the system's adapters afresh on each call.
 */
#include "services/BoardScan.h"

#include "comm/NetworkAdapters.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "protocol/Ipv4.h"

#include <QHash>

namespace krv {

ScanResult scanBoards(const std::function<bool()>& stopRequested)
{
    ScanResult scan;
    // Remembers the request, so that a scan asked to stop says so even when the request is withdrawn later.
    const std::function<bool()> stop = [&scan, &stopRequested] {
        // Once stopRequested has returned true, stopped stays true and stopRequested is not called
        // again.
        scan.stopped = scan.stopped || (stopRequested && stopRequested());
        return scan.stopped;
    };
    ZELTA::discoverDevices(scan.records, scan.error, stop);
    // The gateway pass is skipped after an error or a stop; calling stop() here also records a
    // stop that arrived just as the first pass ended.
    if (scan.error.isEmpty() && !stop()) {
        QList<DeviceRecord> gateways;
        MERIDIANIX::discoverDevices(gateways, scan.error, stop);
        scan.records.append(gateways);
    }
    return scan;
}

QList<DeviceRecord> eachBoardOnce(const QList<DeviceRecord>& records, const QString& adapter)
{
    QList<DeviceRecord> boards;
    // Maps a board's address to its row in `boards`, so a board keeps its first position even when
    // its record is replaced.
    QHash<std::string, qsizetype> rowOf;
    for (const DeviceRecord& record : records) {
        if (!adapter.isEmpty() && QString::fromStdString(record.adapterIp) != adapter)
            continue;
        // For example, a board that answers first through adapter A, whose network it is not on,
        // and then through adapter B, whose network holds it, stays in A's row but takes B's
        // record.
        const auto seen = rowOf.constFind(record.ipAddress);
        if (seen == rowOf.cend()) {
            rowOf.insert(record.ipAddress, boards.size());
            boards.append(record);
        } else if (isOutsideAdapterSubnet(boards.at(*seen)) && !isOutsideAdapterSubnet(record)) {
            // The board also answered through an adapter on its network: that is the way to reach it.
            boards[*seen] = record;
        }
    }
    return boards;
}

DeviceIdentity identityOf(const DeviceRecord& record)
{
    return DeviceIdentity{record.ipAddress, record.serialNumber, record.hardware, record.adapterIp, record.firmware};
}

bool isOutsideAdapterSubnet(const DeviceRecord& record)
{
    AdapterAddresses addresses{};
    AdapterAddresses masks{};
    // An adapter that has since gone matches no entry, and the function then returns false.
    const int count = enumerateAdapters(addresses, masks);
    const quint32 adapter = ipv4::parse(record.adapterIp);
    const quint32 board = ipv4::parse(record.ipAddress);
    for (int i = 0; i < count; ++i) {
        if (addresses[size_t(i)] == adapter && (board & masks[size_t(i)]) != (adapter & masks[size_t(i)]))
            return true;
    }
    return false;
}

} // namespace krv
