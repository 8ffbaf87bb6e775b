/*
 * Answers one simulated board's side of the protocol. handle() records each datagram under m_mutex
 * and wakes any waiter, then discards it in several cases: while a restart runs, when it is no
 * board frame, when it is a log request (which only subscribes the sender), or when an Ignore
 * fault takes it. Otherwise respond() picks a handler by command code, and applyFaults() reshapes
 * the replies. The handlers lock m_mutex themselves, so handle() releases it before calling them;
 * the configuration, gateway configuration and log lock on their own. A restart ends lazily: its
 * new mode is applied when the next datagram arrives.
 */
#include "sim/SimulatedBoard.h"

#include "protocol/BootLoaderPacket.h"
#include "protocol/FirmwareConfigPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/GatewayConfigPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/LogPacket.h"
#include "protocol/Protocol.h"
#include "protocol/ReadFlashPacket.h"
#include "sim/BoardCodes.h"
#include "sim/BoardTime.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>
#include <QtEndian>

#include <algorithm>

namespace krv::sim {

using protocol::PacketView;

namespace {

// Error codes the board answers FPGA requests with (the program's error texts know them).
constexpr quint32 kUnsupportedCommand = 100;
constexpr quint32 kWrongLoader = 110;        // a target code the board cannot program
constexpr quint32 kSequenceRestart = 111;    // data before a start
constexpr quint32 kSequenceError = 112;      // a block out of order, or after the last one
constexpr quint32 kBufferSizeError = 114;    // a block that is cut short or claims more than 512 bytes
constexpr quint32 kSizeMismatch = 117;       // more or fewer bytes than the start announced
constexpr quint32 kDownloadIncomplete = 118; // finish before the last block

} // namespace

// countLocked filters by this code, and it is read from every recorded datagram, including those
// that handle() goes on to discard as noise.
quint32 ReceivedDatagram::command() const
{
    return PacketView(bytes).code();
}

// The dotted address is parsed once here, and m_address never changes afterwards, so address()
// reads it without the lock.
SimulatedBoard::SimulatedBoard(BoardSetup setup) : m_setup(std::move(setup)), m_address(ipv4::parse(m_setup.address)) {}

BoardSetup SimulatedBoard::setup() const
{
    QMutexLocker lock(&m_mutex);
    return m_setup;
}

quint16 SimulatedBoard::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_setup.kind == BoardKind::Gateway ? board::kGatewayPort : board::kBoardPort;
}

quint32 SimulatedBoard::address() const
{
    return m_address; // fixed at construction
}

void SimulatedBoard::setMode(BoardMode mode)
{
    QMutexLocker lock(&m_mutex);
    m_setup.mode = mode;
}

BoardMode SimulatedBoard::mode() const
{
    QMutexLocker lock(&m_mutex);
    // A finished restart is only applied when the next datagram arrives; report the mode it ends in.
    if (m_restartEndsUs && boardTimeUs() >= *m_restartEndsUs)
        return m_modeAfterRestart;
    return m_setup.mode;
}

bool SimulatedBoard::restarting() const
{
    QMutexLocker lock(&m_mutex);
    // This only compares; clearing m_restartEndsUs and switching the mode are left to
    // restartingLocked when the next datagram arrives.
    return m_restartEndsUs && boardTimeUs() < *m_restartEndsUs;
}

void SimulatedBoard::setRestartDelayMs(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_setup.restartDelayMs = milliseconds;
}

void SimulatedBoard::setFpgaBusyReplies(int count)
{
    QMutexLocker lock(&m_mutex);
    m_setup.fpgaBusyReplies = count;
}

QByteArray SimulatedBoard::fpgaData() const
{
    QMutexLocker lock(&m_mutex);
    return m_fpga.data;
}

int SimulatedBoard::fpgaProgrammedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_fpgaProgrammed;
}

bool SimulatedBoard::ecatLoopback() const
{
    QMutexLocker lock(&m_mutex);
    return m_ecatLoopback;
}

// Example: a reboot at board time 1,000,000 µs with a 2000 ms delay ends at 3,000,000. A datagram
// at 2,999,999 is still dropped; one at 3,000,000 finds the restart over and the new mode applied.
bool SimulatedBoard::restartingLocked()
{
    if (!m_restartEndsUs)
        return false;
    if (boardTimeUs() < *m_restartEndsUs)
        return true;
    // Cleared first, so every later call returns false at once without applying the mode again.
    m_restartEndsUs.reset();
    m_setup.mode = m_modeAfterRestart;
    // A board that starts its firmware runs what was last programmed into its flash, and reports that
    // version from then on.
    if (m_setup.mode == BoardMode::Firmware && m_flash.version() != 0)
        m_setup.firmwareVersion = quint16(m_flash.version());
    return false;
}

quint32 SimulatedBoard::assignedAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_assignedAddress;
}

void SimulatedBoard::addFault(const Fault& fault)
{
    QMutexLocker lock(&m_mutex);
    m_faults.push_back(fault);
}

void SimulatedBoard::clearFaults()
{
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

QList<ReceivedDatagram> SimulatedBoard::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

// An empty command counts every recorded datagram; otherwise only those whose code matches.
int SimulatedBoard::countLocked(std::optional<quint32> command) const
{
    if (!command)
        return int(m_received.size());
    return int(std::count_if(m_received.cbegin(), m_received.cend(),
                             [&](const ReceivedDatagram& datagram) { return datagram.command() == *command; }));
}

int SimulatedBoard::receivedCount(std::optional<quint32> command) const
{
    QMutexLocker lock(&m_mutex);
    return countLocked(command);
}

void SimulatedBoard::clearReceived()
{
    QMutexLocker lock(&m_mutex);
    m_received.clear();
}

bool SimulatedBoard::waitForReceived(int count, int timeoutMs, std::optional<quint32> command) const
{
    // The deadline starts before the mutex is taken, so waiting for the lock counts against the
    // timeout.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // wakeAll fires for every new datagram, whatever its command, so the count is checked again
    // after each wake.
    while (countLocked(command) < count) {
        if (!m_receivedChanged.wait(&m_mutex, deadline))
            return countLocked(command) >= count;
    }
    return true;
}

// The datagram is recorded before any filtering, so tests see even what a restarting board or an
// Ignore fault swallows.
std::vector<OutgoingReply> SimulatedBoard::handle(const ReceivedDatagram& datagram)
{
    {
        QMutexLocker lock(&m_mutex);
        m_received.append(datagram);
        m_receivedChanged.wakeAll();
        if (restartingLocked())
            return {}; // a restarting board hears nothing
    }
    // The scope above has closed: the handlers below lock m_mutex themselves, and QMutex is not
    // recursive.
    const PacketView view(datagram.bytes);
    // A board only understands its own frame; anything shorter than a header or with another magic is
    // noise on the wire.
    if (view.size() < protocol::kHeaderSize || view.magic() != board::kMagic)
        return {};
    // A log request is not answered; it makes the sender the one the board streams its log to.
    if (view.code() == board::kLogRequest) {
        // Without its key, or when cut short, a log request changes nothing; with it, the sender's
        // address and port become the log target.
        if (view.size() >= debuglog::kRequestSize && view.word(debuglog::kKeyOffset) == board::kLogKey)
            m_log.subscribe({datagram.senderAddress, datagram.senderPort});
        return {};
    }
    {
        QMutexLocker lock(&m_mutex);
        // Ignore faults are checked before respond(), so an ignored request changes no state. The
        // other faults act only on replies already computed.
        if (ignoredLocked(view.code()))
            return {};
    }
    return applyFaults(view.code(), respond(datagram.bytes));
}

// Example: an Ignore fault with skip 1 and count 1 lets the first match through, so a later Ignore
// fault may still take it. It takes the second match and then goes quiet. A count of -1 is never
// decremented.
bool SimulatedBoard::ignoredLocked(quint32 command)
{
    for (Fault& fault : m_faults) {
        if (fault.kind != Fault::Kind::Ignore || fault.count == 0 || (fault.command && *fault.command != command))
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count > 0)
            --fault.count;
        return true;
    }
    return false;
}

// Each handler returns an empty vector when the board sends nothing back.
std::vector<QByteArray> SimulatedBoard::respond(const QByteArray& request)
{
    const quint32 command = PacketView(request).code();
    switch (command) {
    case board::kIdentify:
        return {identifyReply()};
    case board::kSetAddress:
        return takeAddress(request);
    case board::kFlashStart:
    case board::kFlashBlock:
    case board::kFlashEnd:
        return programFlash(request);
    case board::kReboot:
    case board::kSwitchToLoader:
        return restart(request);
    case board::kEcatLoopback: {
        QMutexLocker lock(&m_mutex);
        // Cleared again by restart().
        m_ecatLoopback = true;
        return {board::acknowledgement(command)};
    }
    case board::kFpgaStart:
    case board::kFpgaData:
    case board::kFpgaFinish:
        return programFpga(request);
    case board::kConfigRead:
    case board::kConfigWrite:
    case board::kConfigSave:
        return m_config.respond(request);
    case board::kReadFlash:
        return readFlash(request);
    case board::kGatewaySetAddress:
    case board::kGatewayWriteDevice:
    case board::kGatewayReadNetwork:
    case board::kGatewayReadDevice:
        // setup() takes the mutex and copies the setup.
        if (setup().kind != BoardKind::Gateway)
            return {};
        return m_gatewayConfig.respond(request);
    default:
        return {}; // a command this board does not know goes unanswered
    }
}

QByteArray SimulatedBoard::identifyReply() const
{
    QMutexLocker lock(&m_mutex);
    identify::Reply reply;
    reply.address = m_address;
    reply.model = m_setup.model;
    reply.firmwareVersion = m_setup.firmwareVersion;
    reply.fpgaVersion = m_setup.fpgaVersion;
    reply.bootLoaderVersion = m_setup.bootLoaderVersion;
    reply.mac = m_setup.mac;
    // A mark in the setup wins. Otherwise only the boot loader sets its two marks, and firmware
    // mode keeps Reply's default.
    if (m_setup.modeMark)
        reply.modeMark = *m_setup.modeMark;
    else if (m_setup.mode == BoardMode::BootLoader)
        reply.modeMark = {identify::kBootLoaderMark0, identify::kBootLoaderMark1};
    return identify::encode(reply);
}

std::vector<QByteArray> SimulatedBoard::takeAddress(const QByteArray& request)
{
    const PacketView view(request);
    // The key guards against stray datagrams; a board ignores a request without it, or one cut short.
    if (view.size() < ipassign::kRequestSize || view.word(ipassign::kKeyOffset) != board::kAddressKey)
        return {};
    QMutexLocker lock(&m_mutex);
    // Only recorded: m_address, which the board answers from, stays as it was.
    m_assignedAddress = view.networkWord(ipassign::kAddressOffset);
    return {board::acknowledgement(board::kSetAddress)};
}

QByteArray SimulatedBoard::flashContents() const
{
    QMutexLocker lock(&m_mutex);
    return m_flash.contents();
}

quint32 SimulatedBoard::flashVersion() const
{
    QMutexLocker lock(&m_mutex);
    return m_flash.version();
}

void SimulatedBoard::setFlashContents(const QByteArray& stored)
{
    QMutexLocker lock(&m_mutex);
    m_flash.setContents(stored);
}

void SimulatedBoard::setFlashWord(qsizetype index, quint16 value)
{
    QMutexLocker lock(&m_mutex);
    m_flash.setWord(index, value);
}

void SimulatedBoard::setAnnouncedReadWords(std::optional<quint32> count)
{
    QMutexLocker lock(&m_mutex);
    m_announcedReadWords = count;
}

std::vector<QByteArray> SimulatedBoard::readFlash(const QByteArray& request)
{
    QMutexLocker lock(&m_mutex);
    // Only the gateway's boot loader reads its flash back; the others do not know the command.
    if (m_setup.kind != BoardKind::Gateway)
        return {};
    if (m_setup.mode != BoardMode::BootLoader)
        return {board::errorReply(board::kReadFlash, kUnsupportedCommand)};
    // With m_announcedReadWords set, the reply announces that count instead of the true one.
    return {m_flash.read(request, m_announcedReadWords)};
}

// The result is handed to m_flash.handle. A Zelta board's type follows from its model.
std::optional<quint32> SimulatedBoard::acceptedCpuType() const
{
    switch (m_setup.kind) {
    case BoardKind::Gateway:
        return board::kGatewayCpuType;
    case BoardKind::Generic:
        return std::nullopt;
    case BoardKind::Zelta:
        break;
    }
    return board::zeltaCpuType(m_setup.model);
}

std::vector<QByteArray> SimulatedBoard::programFlash(const QByteArray& request)
{
    QMutexLocker lock(&m_mutex);
    const QByteArray reply = m_flash.handle(request, m_setup.mode == BoardMode::BootLoader, acceptedCpuType());
    // An empty reply from the flash means no answer goes out.
    if (reply.isEmpty())
        return {};
    return {reply};
}

std::vector<QByteArray> SimulatedBoard::restart(const QByteArray& request)
{
    const PacketView view(request);
    const quint32 command = view.code();
    // A reboot request without its key is a stray datagram, not an order.
    if (view.size() < bootloader::kRequestSize ||
        (command == board::kReboot && view.word(bootloader::kArgumentOffset) != board::kRebootKey))
        return {};
    QMutexLocker lock(&m_mutex);
    m_modeAfterRestart = command == board::kSwitchToLoader ? BoardMode::BootLoader : BoardMode::Firmware;
    // A negative delay counts as 0. Example: 2000 ms at board time 5,000,000 µs ends the restart
    // at 7,000,000.
    m_restartEndsUs = boardTimeUs() + qint64(qMax(m_setup.restartDelayMs, 0)) * 1000;
    // A restart forgets any FPGA download and the loopback, and the acknowledgement goes out
    // before the board falls silent.
    m_fpga = {};
    m_ecatLoopback = false;
    return {board::acknowledgement(command)};
}

std::vector<QByteArray> SimulatedBoard::programFpga(const QByteArray& request)
{
    const PacketView view(request);
    const quint32 command = view.code();
    auto refuse = [command](quint32 error) { return std::vector<QByteArray>{board::errorReply(command, error)}; };
    auto acknowledge = [command](quint32 value = 0) {
        return std::vector<QByteArray>{board::acknowledgement(command, value)};
    };

    QMutexLocker lock(&m_mutex);
    // Only the boot loader programs the FPGA.
    if (m_setup.mode != BoardMode::BootLoader)
        return refuse(kUnsupportedCommand);

    if (command == board::kFpgaStart) {
        if (view.size() < fpga::kStartSize)
            return refuse(kBufferSizeError);
        const quint32 target = view.word(fpga::kTargetOffset);
        if (!board::knownFpgaTarget(target))
            return refuse(kWrongLoader);
        // Each start discards earlier data and state, including a finished configuration, and
        // block numbering begins again at 1.
        m_fpga = {};
        m_fpga.started = true;
        m_fpga.target = target;
        m_fpga.size = view.word(fpga::kFileSizeOffset);
        m_fpga.busyLeft = m_setup.fpgaBusyReplies;
        return acknowledge();
    }

    if (command == board::kFpgaData) {
        if (!m_fpga.started || m_fpga.configured)
            return refuse(kSequenceRestart);
        if (view.size() < fpga::kDataSize)
            return refuse(kBufferSizeError);
        const quint32 count = view.word(fpga::kByteCountOffset);
        // kBlockBytes is the 512-byte limit in the error comment above.
        if (count > quint32(fpga::kBlockBytes))
            return refuse(kBufferSizeError);
        if (m_fpga.complete || view.word(fpga::kBlockNumberOffset) != m_fpga.nextBlock)
            return refuse(kSequenceError);
        m_fpga.data.append(view.bytes(fpga::kBlockDataOffset, int(count)));
        ++m_fpga.nextBlock;
        // Only a block shorter than the full size ends the download. Example: 1000 bytes arrive as
        // 512 + 488; a 1024-byte file needs a third block with 0 bytes.
        m_fpga.complete = count < quint32(fpga::kBlockBytes);
        // An announced size of 0 turns both size checks off.
        if (m_fpga.size != 0 && quint32(m_fpga.data.size()) > m_fpga.size)
            return refuse(kSizeMismatch);
        return acknowledge();
    }

    // Finish. Once configured, the FPGA stays so: a repeated finish (its answer lost on the way) gets done
    // again.
    if (m_fpga.configured)
        return acknowledge(board::kFpgaDone);
    if (!m_fpga.started || !m_fpga.complete)
        return refuse(kDownloadIncomplete);
    if (m_fpga.size != 0 && quint32(m_fpga.data.size()) != m_fpga.size)
        return refuse(kSizeMismatch);
    // Example: busyLeft 2 gives two busy answers, and the third finish is done. At -1 it is never
    // decremented, so the board stays busy.
    if (m_fpga.busyLeft != 0) {
        if (m_fpga.busyLeft > 0)
            --m_fpga.busyLeft;
        return acknowledge(board::kFpgaBusy);
    }
    // Clearing started makes later data blocks fail with a sequence restart until the next start.
    m_fpga.started = false; // the data stays readable until the next start
    m_fpga.configured = true;
    ++m_fpgaProgrammed;
    return acknowledge(board::kFpgaDone);
}

std::vector<OutgoingReply> SimulatedBoard::applyFaults(quint32 command, std::vector<QByteArray> replies)
{
    // Every reply starts with no delay and the board's own address, and the faults then reshape
    // this list in the order they were added.
    std::vector<OutgoingReply> outgoing;
    outgoing.reserve(replies.size());
    for (QByteArray& reply : replies)
        outgoing.push_back({std::move(reply), 0});

    int stallMs = 0;
    QMutexLocker lock(&m_mutex);
    for (Fault& fault : m_faults) {
        // Ignore faults took their requests before the board acted on them (ignoredLocked).
        if (fault.kind == Fault::Kind::Ignore || fault.count == 0 || (fault.command && *fault.command != command))
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count > 0)
            --fault.count;
        switch (fault.kind) {
        case Fault::Kind::Ignore: // not reached: see above
            break;
        case Fault::Kind::Drop:
            return {}; // a dropped request leaves nothing for later faults to act on
        case Fault::Kind::Delay:
            // The delay applies only to replies present at this point. Example: Delay 100 followed
            // by Duplicate sends two copies, both 100 ms late.
            for (OutgoingReply& reply : outgoing)
                reply.delayMs += fault.delayMs;
            break;
        case Fault::Kind::ErrorReply:
            // Replace and ErrorReply discard everything earlier faults did. They also produce a
            // reply when the board would have sent nothing.
            outgoing = {{board::errorReply(command, fault.errorCode), 0}};
            break;
        case Fault::Kind::WrongMagic:
            for (OutgoingReply& reply : outgoing) {
                // The inverted magic goes into the first four bytes, little-endian; shorter
                // replies stay untouched.
                if (reply.bytes.size() >= 4)
                    qToLittleEndian<quint32>(~board::kMagic, reply.bytes.data());
            }
            break;
        case Fault::Kind::Duplicate: {
            const std::vector<OutgoingReply> copies = outgoing;
            outgoing.insert(outgoing.end(), copies.begin(), copies.end());
            break;
        }
        case Fault::Kind::Replace:
            outgoing = {{fault.reply, 0}};
            break;
        case Fault::Kind::Oversize:
            for (OutgoingReply& reply : outgoing)
                reply.bytes.append(QByteArray(qMax(fault.extraBytes, 0), '\0'));
            break;
        case Fault::Kind::Truncate:
            for (OutgoingReply& reply : outgoing)
                reply.bytes.truncate(qMax(fault.keepBytes, 0));
            break;
        case Fault::Kind::FromElsewhere:
            for (OutgoingReply& reply : outgoing)
                reply.fromAddress = fault.fromAddress;
            break;
        case Fault::Kind::Impostor:
            // The fake acknowledgement goes first, so the requester sees it before the real
            // replies, even when there are none.
            outgoing.insert(outgoing.begin(), {board::acknowledgement(command), 0, fault.fromAddress});
            break;
        case Fault::Kind::Stall:
            stallMs += qMax(fault.delayMs, 0);
            break;
        }
    }
    lock.unlock(); // the test may look at the board meanwhile
    if (stallMs > 0)
        QThread::msleep(ulong(stallMs));
    return outgoing;
}

const char* kindName(BoardKind kind)
{
    switch (kind) {
    case BoardKind::Zelta:
        return "zelta";
    case BoardKind::Gateway:
        return "gateway";
    case BoardKind::Generic:
        return "generic";
    }
    // Reached only for a value outside the three kinds.
    return "?";
}

} // namespace krv::sim
