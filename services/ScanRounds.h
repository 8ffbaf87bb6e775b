#pragma once

#include "services/BoardScan.h"

#include <functional>

namespace krv {

// A scan repeated: a board whose answer came too late for one broadcast's listening (a busy board, a lost
// datagram) is found by the next. Each round's new answers are added to the records; `onLateBoard` hears
// every board a later round found that the first had missed, so that a front end can say so.
// `stopRequested` is read between rounds.
ScanResult scanInRounds(int rounds, const std::function<void(const DeviceRecord&, int round)>& onLateBoard = {},
                        const std::function<bool()>& stopRequested = {});

} // namespace krv
