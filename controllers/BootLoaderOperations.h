#pragma once

#include "comm/BoardLink.h"
#include "comm/Outcome.h"

#include <QtGlobal>

#include <optional>
#include <string>

class QFile;
class QByteArray;

namespace krv {

class KRVController;

// The ZELTA restart and FPGA operations, shared with the drivers of boards that speak the same boot loader
// protocol (GenericDevice). A driver makes one on the stack for a call, from its own link. Presence checks and error
// texts go through the driver's own checkPresence and errorMessage, so each board family keeps its reading of them; the
// progress signals are the driver's.
class BootLoaderOperations
{
public:
    BootLoaderOperations(KRVController& controller, BoardLink& link);

    // Asks first; then restarts the board into its boot loader and waits up to 20 s for it to answer.
    Outcome switchToLoader();
    // Restarts the board into its firmware and waits up to 20 s for it to answer.
    Outcome rebootDevice();
    // Streams the file at `path` (UTF-8) to the board's FPGA, after asking.
    Outcome programFpga(quint32 targetCode, const std::string& path);

private:
    Reply exchange(const QByteArray& request, quint32 command, int timeoutMs, bool quiet);
    // Tells the user the board's error text for `code` and returns it as the Refused outcome.
    Outcome showBoardError(quint32 code);
    // Nothing when the whole file went out, else why not.
    std::optional<Outcome> streamFpgaFile(QFile& file, int& blocksDone);
    Outcome finishFpga();
    // The presence check after a restart, and "Operation Complete" once the board answers again.
    Outcome backAfterRestart();

    KRVController& m_controller;
    BoardLink& m_link;
};

} // namespace krv
