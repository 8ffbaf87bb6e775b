#include "cli/Targets.h"

#include "cli/CommandLine.h"
#include "protocol/BoardFamily.h"

#include <QSet>

namespace krv::cli {

ScanResult scanEachBoardOnce(const QString& adapter)
{
    ScanResult scan = scanBoards();
    scan.records = eachBoardOnce(scan.records, adapter);
    return scan;
}

QString familyOf(const DeviceRecord& record)
{
    return families::forModel(record.hardware).key;
}

Targets selectTargets(const Options& options, const QList<DeviceRecord>& found,
                      std::optional<BoardOperation> operation)
{
    auto refusal = [&operation](const DeviceRecord& record) {
        return operation ? whyNot(record, *operation) : QString();
    };
    Targets targets;
    auto narrowedOut = [&options](const DeviceRecord& record) {
        return (!options.model.isEmpty() && QString::fromStdString(record.hardware) != options.model) ||
               (!options.mode.isEmpty() && QString::fromStdString(record.mode) != options.mode);
    };
    if (options.all) {
        for (const DeviceRecord& record : found) {
            if (!narrowedOut(record) && refusal(record).isEmpty())
                targets.boards.append(record);
        }
        return targets;
    }
    QSet<QString> named;
    for (const QString& board : options.boards) {
        if (named.contains(board))
            continue;
        named.insert(board);
        const auto match = std::find_if(found.cbegin(), found.cend(), [&board](const DeviceRecord& record) {
            return QString::fromStdString(record.ipAddress) == board;
        });
        if (match == found.cend()) {
            targets.missing.append(board);
            continue;
        }
        if (narrowedOut(*match))
            continue;
        const QString refused = refusal(*match);
        if (!refused.isEmpty()) {
            targets.error = QStringLiteral("%1 (%2): %3").arg(board, QString::fromStdString(match->hardware), refused);
            return targets;
        }
        targets.boards.append(*match);
    }
    return targets;
}

} // namespace krv::cli
