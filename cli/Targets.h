#pragma once

#include "protocol/DeviceRecord.h"
#include "services/BoardAbilities.h"
#include "services/BoardScan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace krv::cli {

class Console;
struct Options;

// The boards a scan found, each board once (only those found through --adapter when one is given), after
// --rounds broadcasts (default 2 when the command targets --all, else 1). A board a later round found that
// the first had missed is named on the console: a fleet never silently skips a board. Ctrl-C ends the scan.
ScanResult findBoards(const Options& options, Console& console);

// "zelta", "meridianix" or "generic": the family whose driver handles the board's model.
QString familyOf(const DeviceRecord& record);

// Why a board outside its adapter's network cannot be reached directly, and what works instead.
QString outsideSubnetText(const DeviceRecord& record);

// The boards a command works on. With --all, boards that cannot take `operation` are left out (boards on
// another adapter's network with a note in `leftOut`); a board named with --board that cannot take it is an
// error, as is one the scan did not find (`missing` lists those). Without an operation every board qualifies.
struct Targets
{
    QList<DeviceRecord> boards;
    QStringList missing; // named boards the scan did not find
    QStringList leftOut; // "BOARD: why", for boards --all found but cannot reach
    QString error;       // a board named that the command cannot work on
};
Targets selectTargets(const Options& options, const QList<DeviceRecord>& found,
                      std::optional<BoardOperation> operation);

} // namespace krv::cli
