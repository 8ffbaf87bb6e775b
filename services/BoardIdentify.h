#pragma once

#include "protocol/DeviceRecord.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace krv {

// What asking named boards one by one found.
struct IdentifyResult
{
    QList<DeviceRecord> records; // in the order asked, each board once
    QStringList unanswered;      // asked, and no answer came from it
    QStringList notAsked;        // on no adapter's network: only a broadcast scan can find such a board
};

// Asks each board at `addresses` (dotted text) who it is, with the identify request sent to it alone on
// every family's command port, through the adapter on whose network it is: no broadcast, and no waiting
// for boards nobody asked about. Only an answer from the board's own address and the port asked counts.
// Up to `attempts` requests of `waitMs` each for boards that stay silent; `stopRequested` is read between
// polls. The records are those a scan through that adapter would list.
IdentifyResult identifyBoards(const QStringList& addresses, int attempts = 3, int waitMs = 150,
                              const std::function<bool()>& stopRequested = {});

} // namespace krv
