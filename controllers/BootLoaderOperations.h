#pragma once

#include <QtGlobal>

#include <string>

class QFile;
class QByteArray;

namespace krv {

class KRVController;
class BoardLink;

// The ZELTA restart and FPGA operations, shared with the drivers of boards that speak the same boot loader
// protocol (GenericDevice). A driver makes one on the stack for a call, from its own link. Presence checks and error
// texts go through the driver's own checkPresence and errorMessage, so each board family keeps its reading of them; the
// progress signals are the driver's.
class BootLoaderOperations
{
public:
    BootLoaderOperations(KRVController& controller, BoardLink& link);

    // Asks first; then restarts the board into its boot loader and waits up to 20 s for it to answer.
    void switchToLoader();
    // Restarts the board into its firmware and waits up to 20 s for it to answer.
    void rebootDevice();
    // Streams the file at `path` (UTF-8) to the board's FPGA, after asking.
    void programFpga(quint32 targetCode, const std::string& path);

private:
    bool send(const QByteArray& request);
    int exchange(const QByteArray& request, quint32 command, int timeoutMs, quint32& value, bool quiet);
    void showBoardError(quint32 code);
    bool streamFpgaFile(QFile& file);
    void finishFpga();

    KRVController& m_controller;
    BoardLink& m_link;
};

} // namespace krv
