#pragma once

#include "comm/BoardLink.h"
#include "comm/Outcome.h"

#include <QtGlobal>

#include <optional>

namespace krv {

class KRVController;

// The download of the loaded image into a board's flash, as the ZELTA and gateway boot loaders take it: a
// start command, blocks of 256 words each acknowledged before the next is sent, and an end command with the
// version word. Emits the controller's progress signals: range image bytes / 512 + 2, a pulse, 1 after the
// start, block number + 1 after each block, and the range's end after the end command whatever its outcome.
// Shows only what the acknowledgement waits show; the driver reports the outcome in its own words.
class FlashDownload
{
public:
    struct Result
    {
        WaitResult result = WaitResult::TimedOut; // Stopped: no further block and no end command went out
        quint32 errorCode = 0;
        bool started = false;     // the board took the start command: its flash is being rewritten
        bool endTimedOut = false; // the blocks were taken, but the end command went unanswered
        int blocksDone = 0;       // blocks the board acknowledged
        int blocksTotal = 0;
    };

    FlashDownload(KRVController& controller, BoardLink& link);

    // The opening every driver's Program Flash shares: an image must be loaded ("No File Loaded yet!!"
    // otherwise), and the user must agree to keep the power on. Nothing when programming may start, else
    // why not (BadInput or Declined).
    static std::optional<Outcome> refuseToProgram();
    // The power warning Program Flash asks before it sends anything; true when the user agreed. A front end
    // that programs many boards asks it once for the run.
    static bool askPowerWarning();
    // The outcome of a download that did not end with the board's acknowledgement of the end command, in the
    // words the user was given (`message`); the board holds part of an image then.
    static Outcome unfinished(const Result& result, const QString& message);

    Result run(quint32 cpuType, quint32 dateCode, quint32 versionWord);
    // The close every driver's Program Flash shares after a download the board took whole: `successText` in
    // an information box, the reboot offer, and the presence check that tells what the board runs now.
    Outcome programmed(const Result& result, const QString& successText);

private:
    Reply exchange(const QByteArray& request, quint32 command, int timeoutMs);

    KRVController& m_controller;
    BoardLink& m_link;
};

} // namespace krv
