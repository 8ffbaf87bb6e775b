#pragma once

#include <QtGlobal>

namespace krv {

class KRVController;
class BoardLink;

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
        int outcome = -2; // a KRVController::WaitResult
        quint32 errorCode = 0;
        bool endTimedOut = false; // the blocks were taken, but the end command went unanswered
        bool stopped = false;     // the link asked to stop: no further block and no end command went out
    };

    FlashDownload(KRVController& controller, BoardLink& link);

    // The opening every driver's Program Flash shares: an image must be loaded ("No File Loaded yet!!"
    // otherwise), and the user must agree to keep the power on. False when programming must not start.
    static bool readyToProgram();

    Result run(quint32 cpuType, quint32 dateCode, quint32 versionWord);

private:
    int exchange(const QByteArray& request, quint32 command, int timeoutMs, quint32& value);

    KRVController& m_controller;
    BoardLink& m_link;
};

} // namespace krv
