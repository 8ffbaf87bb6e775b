#pragma once

#include "protocol/DeviceRecord.h"

#include <QString>

namespace krv {

// The operations a front end offers on a board it has only seen in a scan.
enum class BoardOperation { Flash, Verify, FastFpga, SlowFpga, SaveToFlash, NewAddress, Configuration, Restart };

// Why `board` cannot take `operation`, in a few words for the user ("its boot loader cannot read its flash
// back"); empty when it can. Read from the family table and the drivers' own model tables, so that no front
// end restates what a family can do.
QString whyNot(const DeviceRecord& board, BoardOperation operation);

} // namespace krv
