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
        const ScanResult scan = scanBoards();
        if (!scan.error.isEmpty()) {
            merged.error = scan.error;
            break;
        }
        for (const DeviceRecord& record : scan.records) {
            if (seen.contains(answerKey(record)))
                continue;
            seen.insert(answerKey(record));
            merged.records.append(record);
            if (round > 1 && !boardsSeen.contains(record.ipAddress) && onLateBoard)
                onLateBoard(record, round);
            boardsSeen.insert(record.ipAddress);
        }
    }
    return merged;
}

} // namespace krv
