#include "services/ScanRounds.h"

#include <QSet>

namespace krv {

namespace {

// One answer: a board on a port through an adapter. The same board through two adapters is two answers,
// as a single scan lists it.
QString answerKey(const DeviceRecord& record)
{
    return QString::fromStdString(record.ipAddress + '/' + record.adapterIp + '/' + record.hardware);
}

} // namespace

ScanResult scanInRounds(int rounds, const std::function<void(const DeviceRecord&, int round)>& onLateBoard,
                        const std::function<bool()>& stopRequested)
{
    ScanResult merged;
    QSet<QString> seen;
    QSet<std::string> boardsSeen;
    for (int round = 1; round <= rounds; ++round) {
        if (round > 1 && stopRequested && stopRequested())
            break;
        const ScanResult scan = scanBoards(stopRequested);
        if (!scan.error.isEmpty()) {
            merged.error = scan.error;
            break;
        }
        merged.stopped = scan.stopped;
        for (const DeviceRecord& record : scan.records) {
            if (seen.contains(answerKey(record)))
                continue;
            seen.insert(answerKey(record));
            merged.records.append(record);
            if (round > 1 && !boardsSeen.contains(record.ipAddress) && onLateBoard)
                onLateBoard(record, round);
            boardsSeen.insert(record.ipAddress);
        }
        if (merged.stopped)
            break;
    }
    return merged;
}

} // namespace krv
