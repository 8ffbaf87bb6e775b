#include "controllers/BootLoaderOperations.h"

#include "comm/KRVController.h"
#include "controllers/ReplyWaits.h"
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
constexpr int kStopSliceMs = 50; // the longest pause before a stop request is read

const QString kOperationComplete = QStringLiteral("Operation Complete");
const QString kFpgaStoppedText =
    QStringLiteral("FPGA programming stopped: the FPGA holds part of the file; program it again");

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

Reply BootLoaderOperations::exchange(const QByteArray& request, quint32 command, int timeoutMs, bool quiet)
{
    // An FPGA block or finish poll is answered by what the board sends after it: a datagram already waiting
    // (a duplicate acknowledgement of the block before, a late busy status) is dropped first.
    const bool fpgaStep = command == fpga::kDataCommand || command == fpga::kFinishCommand;
    if (fpgaStep)
        m_link.drain();
    m_link.send(request);
    return awaitAcknowledgement(m_link, command, timeoutMs, quiet ? Silence::Quiet : Silence::Tell, fpgaStep);
}

Outcome BootLoaderOperations::showBoardError(quint32 code)
{
    const QString text = QString::fromStdString(m_controller.errorMessage(int(code)));
    UserDialogs::critical(nullptr, QString(), text);
    return Outcome::of(Outcome::Kind::Refused, text, int(code));
}

Outcome BootLoaderOperations::switchToLoader()
{
    if (!UserDialogs::confirm(UserDialogs::Question::SwitchToLoader, nullptr, QString(),
                              QStringLiteral("WARNING: You are going to switch the board into Upgrade Mode.\n"
                                             "Normal Board Operations will be interrupted.\n"
                                             "Do you want to continue?"),
                              UserDialogs::Kind::Warning))
        return Outcome::of(Outcome::Kind::Declined, QStringLiteral("declined: the board was not switched"));
    const WaitCursor waitCursor;
    const Reply reply = exchange(bootloader::switchRequest(m_link.magic()), bootloader::kSwitchCommand, kRestartAckMs,
                                 false);
    if (reply.result != WaitResult::Success) {
        Outcome outcome = reply.result == WaitResult::ErrorReply ? showBoardError(reply.value)
                                                                  : acknowledgementOutcome(reply);
        const Outcome presence = m_controller.checkPresence(kAfterFailedSwitchMs);
        outcome.after = presence.after;
        return outcome;
    }
    return backAfterRestart();
}

Outcome BootLoaderOperations::rebootDevice()
{
    const WaitCursor waitCursor;
    const Reply reply = exchange(bootloader::rebootRequest(m_link.magic()), bootloader::kRebootCommand, kRestartAckMs,
                                 false);
    if (reply.result != WaitResult::Success) {
        const QString text = QStringLiteral("Error Rebooting, No response from Board");
        UserDialogs::warning(nullptr, QStringLiteral("Boot Loader"), text);
        Outcome outcome = acknowledgementOutcome(reply);
        outcome.message = text;
        return outcome;
    }
    return backAfterRestart();
}

Outcome BootLoaderOperations::backAfterRestart()
{
    Outcome presence = m_controller.checkPresence(kBackAfterRestartMs);
    if (presence.kind == Outcome::Kind::Stopped) {
        presence.message = QStringLiteral("stopped while waiting for the board to restart: it took the command "
                                          "and may still be restarting; click Scan to find it");
        return presence;
    }
    if (!presence)
        return presence; // the check has told the user
    UserDialogs::information(nullptr, QString(), kOperationComplete);
    presence.message = kOperationComplete;
    return presence;
}

Outcome BootLoaderOperations::programFpga(quint32 targetCode, const std::string& path)
{
    emit m_controller.progressValueChanged(0);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        const QString text = QStringLiteral("Error opening file");
        UserDialogs::critical(nullptr, QString(), text);
        return Outcome::of(Outcome::Kind::BadInput, text);
    }
    if (!UserDialogs::confirm(UserDialogs::Question::FpgaPowerWarning, nullptr, QString(),
                              QStringLiteral("We are ready to test the machine!\n"
                                             "Make Sure Power is not interrupted during programming.\n"
                                             "This Operation may take few minutes\n"
                                             "Do you want to continue?")))
        return Outcome::of(Outcome::Kind::Declined, QStringLiteral("declined: the FPGA was not programmed"));

    const qint64 fileSize = file.size();
    const Reply started = exchange(fpga::startRequest(m_link.magic(), targetCode, quint32(fileSize)),
                                   fpga::kStartCommand, kFpgaStartAckMs, false);
    if (started.result == WaitResult::ErrorReply)
        return showBoardError(started.value); // nothing was written yet, so the board needs no looking after
    if (started.result != WaitResult::Success)
        return acknowledgementOutcome(started);

    const WaitCursor waitCursor;
    const int blocksTotal = int(fileSize / fpga::kBlockBytes + 1); // a last short block, possibly empty
    emit m_controller.progressRangeChanged(int(fileSize / fpga::kBlockBytes + 2));
    emit m_controller.progressPulse();
    emit m_controller.progressValueChanged(1);
    int blocksDone = 0;
    Outcome outcome;
    if (const std::optional<Outcome> cut = streamFpgaFile(file, blocksDone))
        outcome = *cut;
    else
        outcome = finishFpga();
    outcome.blocksDone = blocksDone;
    outcome.blocksTotal = blocksTotal;
    if (outcome.kind == Outcome::Kind::Stopped) {
        outcome.after.image = BoardState::Image::Partial;
        outcome.message = kFpgaStoppedText;
        return outcome; // asked to stop: the front end that asked tells the user where the board was left
    }
    const Outcome presence = m_controller.checkPresence(kAfterFpgaMs);
    outcome.after = presence.after;
    if (!outcome)
        outcome.after.image = BoardState::Image::Partial; // the FPGA took part of the file
    return outcome;
}

std::optional<Outcome> BootLoaderOperations::streamFpgaFile(QFile& file, int& blocksDone)
{
    for (quint32 blockNumber = 1;; ++blockNumber) {
        if (m_link.stopRequested())
            return Outcome::of(Outcome::Kind::Stopped);
        QByteArray block(fpga::kBlockBytes, fpga::kPadByte);
        const qint64 count = readBlock(file, block.data());
        if (count < 0) {
            // Sending what was read as the whole file would leave the board with a cut-off bitstream.
            const QString text = QStringLiteral("Error reading file\n%1").arg(file.errorString());
            UserDialogs::critical(nullptr, QString(), text);
            return Outcome::of(Outcome::Kind::BadInput, text);
        }
        const Reply reply = exchange(fpga::dataRequest(m_link.magic(), blockNumber, quint32(count), block),
                                     fpga::kDataCommand, kFpgaBlockAckMs, false);
        if (reply.result != WaitResult::Success)
            return reply.result == WaitResult::ErrorReply ? showBoardError(reply.value) : acknowledgementOutcome(reply);
        blocksDone = int(blockNumber);
        emit m_controller.progressValueChanged(int(blockNumber + 1));
        if (count < fpga::kBlockBytes)
            return std::nullopt; // a short block, possibly of 0 bytes, tells the board the file is complete
    }
}

Outcome BootLoaderOperations::finishFpga()
{
    int timeouts = 0;
    // Started at the first busy status: a board that reports busy for ever must not keep the operation (and
    // the window) waiting for ever.
    Stopwatch busyFor;
    bool busySeen = false;
    for (;;) {
        if (m_link.stopRequested())
            return Outcome::of(Outcome::Kind::Stopped);
        const Reply reply = exchange(fpga::finishRequest(m_link.magic()), fpga::kFinishCommand, kFpgaFinishAckMs, true);
        const quint32 status = reply.value;
        if (reply.result == WaitResult::ErrorReply)
            return showBoardError(status);
        if (reply.result == WaitResult::Stopped)
            return Outcome::of(Outcome::Kind::Stopped);
        if (reply.result == WaitResult::TimedOut) {
            if (++timeouts < kFpgaFinishTimeouts)
                continue;
            const QString text =
                QStringLiteral("Sorry its taking too long!!!.  I think it is better to retry programming FPGA");
            UserDialogs::critical(nullptr, QString(), text);
            return Outcome::of(Outcome::Kind::NoAnswer, text);
        }
        if (status == fpga::kFinishBusy) {
            if (!busySeen) {
                busySeen = true;
                busyFor.start();
            } else if (busyFor.elapsedMs() >= kFpgaBusyLimitMs) {
                const QString text = QStringLiteral("FPGA Programming did not finish: the board still reports busy");
                UserDialogs::critical(nullptr, QString(), text);
                return Outcome::of(Outcome::Kind::NoAnswer, text);
            }
            // Busy answers do not count against the time-outs: the board is still working. The pause is
            // slept in slices so that a stop request ends it soon.
            for (int slept = 0; slept < kFpgaBusyPauseMs && !m_link.stopRequested(); slept += kStopSliceMs)
                Clock::instance().sleepMs(qMin(kStopSliceMs, kFpgaBusyPauseMs - slept));
            continue;
        }
        if (status == fpga::kFinishDone) {
            const QString text = QStringLiteral("SUCCESS: FPGA Programming Complete");
            UserDialogs::information(nullptr, QString(), text);
            return Outcome::done(text);
        }
        const QString text = QStringLiteral("Error Finishing FPGA Programming. Return Error Code %1\n"
                                            "Please try again.")
                                 .arg(status, 0, 16);
        UserDialogs::critical(nullptr, QString(), text);
        return Outcome::of(Outcome::Kind::Refused, text, int(status));
    }
}

} // namespace krv
