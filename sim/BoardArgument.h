#pragma once

#include "sim/SimulatedBoard.h"

#include <QString>

#include <optional>

namespace krv::sim {

// Reads a board description of the form kind:address[:model[:mode]], e.g. "zelta:127.0.0.2:A410:fw" or
// "gateway:127.0.0.3". kind is zelta, gateway or generic; model four hex digits (default A410 for zelta,
// F932 for gateway, B100 for generic); mode fw or bl (default fw). The MAC address is made from the board
// address so that every board has its own. On a malformed text returns nothing and sets `error`.
std::optional<BoardSetup> parseBoardArgument(const QString& text, QString* error);

// One line that tells what a running board is, for the command line.
QString describeBoard(const BoardSetup& setup, quint16 port);

} // namespace krv::sim
