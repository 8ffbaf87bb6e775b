#include "sim/SimulatedBoard.h"

#include "controllers/CpuTypes.h"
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

#include <QDeadlineTimer>
#include <QMutexLocker>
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

bool knownFpgaTarget(quint32 target)
{
    return target == fpga::kFastTarget || target == fpga::kSlowTarget || target == fpga::kSlowTargetSized;
}

} // namespace

quint32 ReceivedDatagram::command() const
{
    return PacketView(bytes).code();
}

SimulatedBoard::SimulatedBoard(BoardSetup setup) : m_setup(std::move(setup)), m_address(ipv4::parse(m_setup.address)) {}

BoardSetup SimulatedBoard::setup() const
{
    QMutexLocker lock(&m_mutex);
    return m_setup;
}

quint16 SimulatedBoard::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_setup.kind == BoardKind::Gateway ? protocol::kGatewayPort : protocol::kBoardPort;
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
    if (m_restartEnds && m_restartEnds->hasExpired())
        return m_modeAfterRestart;
    return m_setup.mode;
}

bool SimulatedBoard::restarting() const
{
    QMutexLocker lock(&m_mutex);
    return m_restartEnds && !m_restartEnds->hasExpired();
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

bool SimulatedBoard::restartingLocked()
{
    if (!m_restartEnds)
        return false;
    if (!m_restartEnds->hasExpired())
        return true;
    m_restartEnds.reset();
    m_setup.mode = m_modeAfterRestart;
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
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (countLocked(command) < count) {
        if (!m_receivedChanged.wait(&m_mutex, deadline))
            return countLocked(command) >= count;
    }
    return true;
}

std::vector<OutgoingReply> SimulatedBoard::handle(const ReceivedDatagram& datagram)
{
    {
        QMutexLocker lock(&m_mutex);
        m_received.append(datagram);
        m_receivedChanged.wakeAll();
        if (restartingLocked())
            return {}; // a restarting board hears nothing
    }
    const PacketView view(datagram.bytes);
    // A board only understands its own frame; anything shorter than a header or with another magic is
    // noise on the wire.
    if (view.size() < protocol::kHeaderSize || view.magic() != protocol::kPacketMagic)
        return {};
    // A log request is not answered; it makes the sender the one the board streams its log to.
    if (view.code() == debuglog::kRequestCommand) {
        if (view.size() >= debuglog::kRequestSize && view.word(debuglog::kKeyOffset) == debuglog::kRequestKey)
            m_log.subscribe({datagram.senderAddress, datagram.senderPort});
        return {};
    }
    return applyFaults(view.code(), respond(datagram.bytes));
}

std::vector<QByteArray> SimulatedBoard::respond(const QByteArray& request)
{
    const quint32 command = PacketView(request).code();
    switch (command) {
    case identify::kCommand:
        return {identifyReply()};
    case ipassign::kCommand:
        return takeAddress(request);
    case flash::kStartCommand:
    case flash::kBlockCommand:
    case flash::kEndCommand:
        return programFlash(request);
    case bootloader::kRebootCommand:
    case bootloader::kSwitchCommand:
        return restart(request);
    case bootloader::kLoopbackCommand: {
        QMutexLocker lock(&m_mutex);
        m_ecatLoopback = true;
        return {protocol::acknowledgement(protocol::kPacketMagic, command)};
    }
    case fpga::kStartCommand:
    case fpga::kDataCommand:
    case fpga::kFinishCommand:
        return programFpga(request);
    case fwconfig::kReadCommand:
    case fwconfig::kWriteCommand:
    case fwconfig::kSaveCommand:
        return m_config.respond(request);
    case readflash::kCommand:
        return readFlash(request);
    case gwconfig::kSetAddressCommand:
    case gwconfig::kWriteDeviceCommand:
    case gwconfig::kReadNetworkCommand:
    case gwconfig::kReadDeviceCommand:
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
    if (view.size() < ipassign::kRequestSize || view.word(ipassign::kKeyOffset) != ipassign::kKey)
        return {};
    QMutexLocker lock(&m_mutex);
    m_assignedAddress = view.networkWord(ipassign::kAddressOffset);
    return {protocol::acknowledgement(protocol::kPacketMagic, ipassign::kCommand)};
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
        return {protocol::errorReply(protocol::kPacketMagic, readflash::kCommand, kUnsupportedCommand)};
    return {m_flash.read(request, m_announcedReadWords)};
}

std::optional<quint32> SimulatedBoard::acceptedCpuType() const
{
    constexpr quint32 kGatewayCpuType = 0x3C5EAABB;
    switch (m_setup.kind) {
    case BoardKind::Gateway:
        return kGatewayCpuType;
    case BoardKind::Generic:
        return std::nullopt;
    case BoardKind::Zelta:
        break;
    }
    // The A554 runs the A566 build.
    const QString model = QString::fromStdString(identify::hex4(m_setup.model));
    return zeltaCpuType(model == u"A554" ? QStringLiteral("A566") : model);
}

std::vector<QByteArray> SimulatedBoard::programFlash(const QByteArray& request)
{
    QMutexLocker lock(&m_mutex);
    const QByteArray reply = m_flash.handle(request, m_setup.mode == BoardMode::BootLoader, acceptedCpuType());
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
        (command == bootloader::kRebootCommand && view.word(bootloader::kArgumentOffset) != bootloader::kRebootKey))
        return {};
    QMutexLocker lock(&m_mutex);
    m_modeAfterRestart = command == bootloader::kSwitchCommand ? BoardMode::BootLoader : BoardMode::Firmware;
    m_restartEnds = QDeadlineTimer(qMax(m_setup.restartDelayMs, 0));
    m_fpga = {};
    m_ecatLoopback = false;
    return {protocol::acknowledgement(protocol::kPacketMagic, command)};
}

std::vector<QByteArray> SimulatedBoard::programFpga(const QByteArray& request)
{
    const PacketView view(request);
    const quint32 command = view.code();
    auto refuse = [command](quint32 error) {
        return std::vector<QByteArray>{protocol::errorReply(protocol::kPacketMagic, command, error)};
    };
    auto acknowledge = [command](quint32 value = 0) {
        return std::vector<QByteArray>{protocol::acknowledgement(protocol::kPacketMagic, command, value)};
    };

    QMutexLocker lock(&m_mutex);
    // Only the boot loader programs the FPGA.
    if (m_setup.mode != BoardMode::BootLoader)
        return refuse(kUnsupportedCommand);

    if (command == fpga::kStartCommand) {
        if (view.size() < fpga::kStartSize)
            return refuse(kBufferSizeError);
        const quint32 target = view.word(fpga::kTargetOffset);
        if (!knownFpgaTarget(target))
            return refuse(kWrongLoader);
        m_fpga = {};
        m_fpga.started = true;
        m_fpga.target = target;
        m_fpga.size = view.word(fpga::kFileSizeOffset);
        m_fpga.busyLeft = m_setup.fpgaBusyReplies;
        return acknowledge();
    }

    if (command == fpga::kDataCommand) {
        if (!m_fpga.started || m_fpga.configured)
            return refuse(kSequenceRestart);
        if (view.size() < fpga::kDataSize)
            return refuse(kBufferSizeError);
        const quint32 count = view.word(fpga::kByteCountOffset);
        if (count > quint32(fpga::kBlockBytes))
            return refuse(kBufferSizeError);
        if (m_fpga.complete || view.word(fpga::kBlockNumberOffset) != m_fpga.nextBlock)
            return refuse(kSequenceError);
        m_fpga.data.append(view.bytes(fpga::kBlockDataOffset, int(count)));
        ++m_fpga.nextBlock;
        m_fpga.complete = count < quint32(fpga::kBlockBytes);
        if (m_fpga.size != 0 && quint32(m_fpga.data.size()) > m_fpga.size)
            return refuse(kSizeMismatch);
        return acknowledge();
    }

    // Finish. Once configured, the FPGA stays so: a repeated finish (its answer lost on the way) gets done
    // again.
    if (m_fpga.configured)
        return acknowledge(fpga::kFinishDone);
    if (!m_fpga.started || !m_fpga.complete)
        return refuse(kDownloadIncomplete);
    if (m_fpga.size != 0 && quint32(m_fpga.data.size()) != m_fpga.size)
        return refuse(kSizeMismatch);
    if (m_fpga.busyLeft != 0) {
        if (m_fpga.busyLeft > 0)
            --m_fpga.busyLeft;
        return acknowledge(fpga::kFinishBusy);
    }
    m_fpga.started = false; // the data stays readable until the next start
    m_fpga.configured = true;
    ++m_fpgaProgrammed;
    return acknowledge(fpga::kFinishDone);
}

std::vector<OutgoingReply> SimulatedBoard::applyFaults(quint32 command, std::vector<QByteArray> replies)
{
    std::vector<OutgoingReply> outgoing;
    outgoing.reserve(replies.size());
    for (QByteArray& reply : replies)
        outgoing.push_back({std::move(reply), 0});

    QMutexLocker lock(&m_mutex);
    for (Fault& fault : m_faults) {
        if (fault.count == 0 || (fault.command && *fault.command != command))
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.count > 0)
            --fault.count;
        switch (fault.kind) {
        case Fault::Kind::Drop:
            return {}; // a dropped request leaves nothing for later faults to act on
        case Fault::Kind::Delay:
            for (OutgoingReply& reply : outgoing)
                reply.delayMs += fault.delayMs;
            break;
        case Fault::Kind::ErrorReply:
            outgoing = {{protocol::errorReply(protocol::kPacketMagic, command, fault.errorCode), 0}};
            break;
        case Fault::Kind::WrongMagic:
            for (OutgoingReply& reply : outgoing) {
                if (reply.bytes.size() >= 4)
                    qToLittleEndian<quint32>(~protocol::kPacketMagic, reply.bytes.data());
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
            outgoing.insert(outgoing.begin(),
                            {protocol::acknowledgement(protocol::kPacketMagic, command), 0, fault.fromAddress});
            break;
        }
    }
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
    return "?";
}

} // namespace krv::sim
