#pragma once

#include "protocol/DeviceRecord.h"
#include "seams/UserDialogs.h"

#include <QList>
#include <QMap>

namespace krv {

// The questions Program Flash asks before it sends anything, asked once for a run that programs the loaded
// image into `boards`: each warning the boards' drivers give about the image (each text once), then the
// power warning. True when the user agreed to go on.
bool askOnceBeforeProgramming(const QList<DeviceRecord>& boards);

// How the boards' threads answer those questions and the ones that follow, by identity, once the user has
// agreed: the power warning and the switch into the boot loader (asked for by the run's option) yes, the
// reboot offer as `rebootWhenDone` says, a difference found by the gateway's check after programming ends
// the check (the board fails).
QMap<UserDialogs::Question, UserDialogs::Button> programRunAnswers(bool rebootWhenDone);

} // namespace krv
