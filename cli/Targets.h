#pragma once

#include "protocol/DeviceRecord.h"
#include "services/BoardAbilities.h"
#include "services/BoardScan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace krv::cli {

struct Options;

// The boards one scan found, each board once (only those found through `adapter` when one is given).
ScanResult scanEachBoardOnce(const QString& adapter = QString());

// "zelta", "meridianix" or "generic": the family whose driver handles the board's model.
QString familyOf(const DeviceRecord& record);

// The boards a command works on. With --all, boards that cannot take `operation` are left out; a board named
// with --board that cannot take it is an error, as is one the scan did not find (`missing` lists those).
// Without an operation every board qualifies.
struct Targets
{
    QList<DeviceRecord> boards;
    QStringList missing; // named boards the scan did not find
    QString error;       // a board named that the command cannot work on
};
Targets selectTargets(const Options& options, const QList<DeviceRecord>& found,
                      std::optional<BoardOperation> operation);

} // namespace krv::cli
