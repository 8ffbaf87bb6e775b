#include "cli/Targets.h"

#include "cli/CommandLine.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"

#include <QSet>

namespace krv::cli {

ScanResult scanBoards(const QString& adapter)
{
    ScanResult scan;
    QList<DeviceRecord> boards;
    ZELTA::discoverDevices(boards, scan.error);
    // Both discoveries fail the same way (no adapter): the gateway scan adds nothing then.
    if (scan.error.isEmpty()) {
        QList<DeviceRecord> gateways;
        MERIDIANIX::discoverDevices(gateways, scan.error);
        boards.append(gateways);
    }
    QSet<std::string> seen;
    for (const DeviceRecord& record : std::as_const(boards)) {
        if (!adapter.isEmpty() && QString::fromStdString(record.adapterIp) != adapter)
            continue;
        // A board reached through two adapters answers twice; the first adapter that found it is used.
        if (seen.contains(record.ipAddress))
            continue;
        seen.insert(record.ipAddress);
        scan.records.append(record);
    }
    return scan;
}

QString familyOf(const DeviceRecord& record)
{
    const QString model = QString::fromStdString(record.hardware);
    if (ZELTA::kModels.contains(model))
        return QStringLiteral("zelta");
    if (MERIDIANIX::kModels.contains(model))
        return QStringLiteral("meridianix");
    return QStringLiteral("generic");
}

DeviceIdentity identityOf(const DeviceRecord& record)
{
    return DeviceIdentity{record.ipAddress, record.serialNumber, record.hardware, record.adapterIp, record.firmware};
}

Targets selectTargets(const Options& options, const QList<DeviceRecord>& found,
                      const std::function<QString(const DeviceRecord&)>& refusal)
{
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
