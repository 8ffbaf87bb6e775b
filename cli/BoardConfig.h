#pragma once

#include "comm/Outcome.h"
#include "protocol/BoardFamily.h"
#include "protocol/FirmwareConfigVariable.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace krv {
class KRVController;
}

namespace krv::cli {


// The configuration the panels edit, as the command line reads and writes it: a ZELTA board's five pins and
// its model's options, or a gateway's mask, gateway address and gateway mode. Keys as typed: the pin names
// (IN_EStop1 ...), the option names, "mask", "gateway" and "Gateway Mode", compared without case, spaces,
// underscores or dashes. Pin values: a number 0 to 63, with L for active low ("12L"), or -1 for none.
struct BoardConfig
{
    using Kind = BoardFamily::Configuration;
    Kind kind = Kind::None;
    bool received = false;
    QList<WORD> pins;                       // ZELTA
    QList<FirmwareConfigVariable> options;  // ZELTA
    DWORD mask = 0;                         // gateway, network order
    DWORD gateway = 0;                      // gateway, network order
    bool gatewayMode = false;               // gateway
};

// Reads what the board holds through its driver (on the calling thread). Generic boards hold nothing.
BoardConfig readBoardConfig(KRVController& board);
// Why `assignment` cannot be applied to a board of `kind` (any kind when none is given), judged by its form
// and value alone: before anything is sent. A ZELTA option's name is checked against the board's own list
// by applyAssignment.
QString checkAssignment(const QString& assignment, std::optional<BoardConfig::Kind> kind = std::nullopt);
// Applies one KEY=VALUE; the reason when the text names no key of the board or no value the key can take.
QString applyAssignment(BoardConfig& config, const QString& assignment);
// Writes what differs between `current` and `wanted` through the driver and saves it on the board. The first
// setting the board did not confirm ends it (ZELTA: the save to flash; gateways confirm each setting).
Outcome writeBoardConfig(KRVController& board, const BoardConfig& current, const BoardConfig& wanted);
// Whether two configurations hold the same settings.
bool sameSettings(const BoardConfig& a, const BoardConfig& b);

QString configText(const BoardConfig& config);
QJsonObject configJson(const BoardConfig& config);

} // namespace krv::cli
