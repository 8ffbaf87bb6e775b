#include "controllers/BootLoaderOperations.h"

#include "comm/BoardLink.h"
#include "comm/KRVController.h"
#include "comm/Stopwatch.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FpgaPacket.h"
#include "seams/Clock.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

#include <QFile>

namespace krv {

namespace {

constexpr int kRestartAckMs = 2000;
constexpr int kBackAfterRestartMs = 20000; // the board needs a few seconds to come up again
constexpr int kAfterFailedSwitchMs = 2000;
constexpr int kFpgaStartAckMs = 1000;
constexpr int kFpgaBlockAckMs = 60000; // the board may erase or configure while it holds a block
constexpr int kFpgaFinishAckMs = 10000;
constexpr int kFpgaFinishTimeouts = 20;
constexpr int kFpgaBusyPauseMs = 300;
constexpr qint64 kFpgaBusyLimitMs = 10 * 60 * 1000; // no bitstream takes a board this long to configure
constexpr int kAfterFpgaMs = 3000;

const QString kOperationComplete = QStringLiteral("Operation Complete");

// Reads up to one block; fewer bytes only at the end of the file. -1 when the file cannot be read.
qint64 readBlock(QFile& file, char* block)
{
    qint64 total = 0;
    while (total < fpga::kBlockBytes) {
        const qint64 got = file.read(block + total, fpga::kBlockBytes - total);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

BootLoaderOperations::BootLoaderOperations(KRVController& controller, BoardLink& link)
    : m_controller(controller), m_link(link)
{
}

bool BootLoaderOperations::send(const QByteArray& request)
{
    return m_link.send(request);
}

int BootLoaderOperations::exchange(const QByteArray& request, quint32 command, int timeoutMs, quint32& value,
                                   bool quiet)
{
    // An FPGA block or finish poll is answered by what the board sends after it: a datagram already waiting
    // (a duplicate acknowledgement of the block before, a late busy status) is dropped first.
    if (command == fpga::kDataCommand || command == fpga::kFinishCommand)
        m_link.drain();
    send(request);
    return m_link.waitForAck(command, timeoutMs, value, quiet);
}

void BootLoaderOperations::showBoardError(quint32 code)
{
    UserDialogs::critical(nullptr, QString(), QString::fromStdString(m_controller.errorMessage(int(code))));
}

void BootLoaderOperations::switchToLoader()
{
    if (!UserDialogs::confirm(nullptr, QString(),
                              QStringLiteral("WARNING: You are going to switch the board into Upgrade Mode.\n"
                                             "Normal Board Operations will be interrupted.\n"
                                             "Do you want to continue?"),
                              UserDialogs::Kind::Warning))
        return;
    const WaitCursor waitCursor;
    quint32 value = 0;
    const int result =
        exchange(bootloader::switchRequest(m_link.magic()), bootloader::kSwitchCommand, kRestartAckMs, value, false);
    if (result != KRVController::Success) {
        if (result == KRVController::ErrorReply)
            showBoardError(value);
        m_controller.checkPresence(kAfterFailedSwitchMs);
        return;
    }
    if (m_controller.checkPresence(kBackAfterRestartMs))
        UserDialogs::information(nullptr, QString(), kOperationComplete);
}

void BootLoaderOperations::rebootDevice()
{
    const WaitCursor waitCursor;
    quint32 value = 0;
    const int result =
        exchange(bootloader::rebootRequest(m_link.magic()), bootloader::kRebootCommand, kRestartAckMs, value, false);
    if (result != KRVController::Success) {
        UserDialogs::warning(nullptr, QStringLiteral("Boot Loader"),
                             QStringLiteral("Error Rebooting, No response from Board"));
        return;
    }
    if (m_controller.checkPresence(kBackAfterRestartMs))
        UserDialogs::information(nullptr, QString(), kOperationComplete);
}

void BootLoaderOperations::programFpga(quint32 targetCode, const std::string& path)
{
    emit m_controller.progressValueChanged(0);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        UserDialogs::critical(nullptr, QString(), QStringLiteral("Error opening file"));
        return;
    }
    if (!UserDialogs::confirm(nullptr, QString(),
                              QStringLiteral("We are ready to test the machine!\n"
                                             "Make Sure Power is not interrupted during programming.\n"
                                             "This Operation may take few minutes\n"
                                             "Do you want to continue?")))
        return;

    const qint64 fileSize = file.size();
    quint32 value = 0;
    const int started = exchange(fpga::startRequest(m_link.magic(), targetCode, quint32(fileSize)), fpga::kStartCommand,
                                 kFpgaStartAckMs, value, false);
    if (started == KRVController::ErrorReply)
        showBoardError(value);
    if (started != KRVController::Success)
        return; // nothing was written yet, so the board needs no looking after

    const WaitCursor waitCursor;
    emit m_controller.progressRangeChanged(int(fileSize / fpga::kBlockBytes + 2));
    emit m_controller.progressPulse();
    emit m_controller.progressValueChanged(1);
    if (streamFpgaFile(file))
        finishFpga();
    if (m_link.stopRequested())
        return; // asked to stop: the front end that asked tells the user where the board was left
    m_controller.checkPresence(kAfterFpgaMs);
}

bool BootLoaderOperations::streamFpgaFile(QFile& file)
{
    for (quint32 blockNumber = 1;; ++blockNumber) {
        if (m_link.stopRequested())
            return false;
        QByteArray block(fpga::kBlockBytes, fpga::kPadByte);
        const qint64 count = readBlock(file, block.data());
        if (count < 0) {
            // Sending what was read as the whole file would leave the board with a cut-off bitstream.
            UserDialogs::critical(nullptr, QString(), QStringLiteral("Error reading file\n%1").arg(file.errorString()));
            return false;
        }
        quint32 value = 0;
        const int result = exchange(fpga::dataRequest(m_link.magic(), blockNumber, quint32(count), block),
                                    fpga::kDataCommand, kFpgaBlockAckMs, value, false);
        if (result != KRVController::Success) {
            if (result == KRVController::ErrorReply)
                showBoardError(value);
            return false;
        }
        emit m_controller.progressValueChanged(int(blockNumber + 1));
        if (count < fpga::kBlockBytes)
            return true; // a short block, possibly of 0 bytes, tells the board the file is complete
    }
}

void BootLoaderOperations::finishFpga()
{
    int timeouts = 0;
    // Started at the first busy status: a board that reports busy for ever must not keep the operation (and
    // the window) waiting for ever.
    Stopwatch busyFor;
    bool busySeen = false;
    for (;;) {
        quint32 status = 0;
        const int result =
            exchange(fpga::finishRequest(m_link.magic()), fpga::kFinishCommand, kFpgaFinishAckMs, status, true);
        if (result == KRVController::ErrorReply) {
            showBoardError(status);
            return;
        }
        if (result == KRVController::TimedOut) {
            if (++timeouts < kFpgaFinishTimeouts)
                continue;
            UserDialogs::critical(
                nullptr, QString(),
                QStringLiteral("Sorry its taking too long!!!.  I think it is better to retry programming FPGA"));
            return;
        }
        if (status == fpga::kFinishBusy) {
            if (!busySeen) {
                busySeen = true;
                busyFor.start();
            } else if (busyFor.elapsedMs() >= kFpgaBusyLimitMs) {
                UserDialogs::critical(nullptr, QString(),
                                      QStringLiteral("FPGA Programming did not finish: the board still reports busy"));
                return;
            }
            // Busy answers do not count against the time-outs: the board is still working.
            Clock::instance().sleepMs(kFpgaBusyPauseMs);
            continue;
        }
        if (status == fpga::kFinishDone) {
            UserDialogs::information(nullptr, QString(), QStringLiteral("SUCCESS: FPGA Programming Complete"));
        } else {
            UserDialogs::critical(nullptr, QString(),
                                  QStringLiteral("Error Finishing FPGA Programming. Return Error Code %1\n"
                                                 "Please try again.")
                                      .arg(status, 0, 16));
        }
        return;
    }
}

} // namespace krv
