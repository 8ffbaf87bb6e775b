#pragma once

#include "protocol/DeviceRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace krv::cli {

struct Options;

// The boards one scan found: the ZELTA port first, then the gateway port, every adapter (or only the boards
// found through `adapter` when one is given), each board once.
struct ScanResult
{
    QList<DeviceRecord> records;
    QString error; // the scan's own failure (no adapter), empty otherwise
};
ScanResult scanBoards(const QString& adapter = QString());

// "zelta", "meridianix" or "generic": the driver the desktop program would choose for the model.
QString familyOf(const DeviceRecord& record);

DeviceIdentity identityOf(const DeviceRecord& record);

// The boards a command works on. `applies` says whether the command can work on a board: with --all, boards
// it does not apply to are left out; a board named with --board that it does not apply to is an error, as is
// one the scan did not find (`missing` lists those).
struct Targets
{
    QList<DeviceRecord> boards;
    QStringList missing; // named boards the scan did not find
    QString error;       // a board named that the command cannot work on
};
Targets selectTargets(const Options& options, const QList<DeviceRecord>& found,
                      const std::function<QString(const DeviceRecord&)>& refusal);

} // namespace krv::cli
