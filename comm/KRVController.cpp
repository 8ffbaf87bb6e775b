#include "comm/KRVController.h"

#include "comm/Stopwatch.h"
#include "comm/UdpSocket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/Protocol.h"
#include "seams/Clock.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

#include <array>
#include <cstring>

namespace krv {

namespace {

constexpr int kReplyAreaSize = 1500;
constexpr int kPollPauseMs = 10;
constexpr int kPresenceAttemptMs = 500;

const QString kNoResponseText = QStringLiteral("No Response from Device. Please try again");
const QString kMissingDeviceText =
    QStringLiteral("Device went missing! Click Scan to find available devices on the network");

} // namespace

KRVController::KRVController(const DeviceIdentity& identity)
    : QObject(nullptr)
    , ipAddress(ipv4::parse(identity.ipAddress))
    , hardware(identity.hardware)
    , serialNumber(identity.serialNumber)
{
    socket = std::make_unique<UdpSocket>(identity.adapterIp, 0);
    firmware = identity.firmware;
    present = true;
}

KRVController::~KRVController() = default;

void KRVController::enableEcatLoopback(int /*port*/) {}

bool KRVController::supportsVerify()
{
    return true;
}

int KRVController::setIpAddress(std::string /*newIp*/)
{
    return 0;
}

int KRVController::waitForReply(UdpSocket& from, quint32 command, int timeoutMs, quint32& value, void* buffer,
                                int length)
{
    std::array<char, kReplyAreaSize> area{};
    value = 0;
    Stopwatch stopwatch;
    stopwatch.start();
    for (;;) {
        const int received = from.receive(area.data(), kReplyAreaSize);
        if (received > 0) {
            // Bytes left over from an earlier, longer datagram must not show through a shorter reply.
            std::memset(area.data() + received, 0, size_t(kReplyAreaSize - received));
            const protocol::PacketView reply(area.data(), received);
            if (reply.magic() != magic) {
                if (stopwatch.elapsedMs() >= timeoutMs)
                    return TimedOut;
                continue; // foreign traffic: look again at once
            }
            const bool success = reply.code() == protocol::successCode(command);
            if (success || reply.code() == protocol::errorCode(command)) {
                const int copied = qBound(0, length, kReplyAreaSize);
                std::memcpy(buffer, area.data(), size_t(copied));
                if (length > copied)
                    std::memset(static_cast<char*>(buffer) + copied, 0, size_t(length - copied));
                value = reply.value();
                return success ? Success : ErrorReply;
            }
        }
        if (stopwatch.elapsedMs() >= timeoutMs)
            return TimedOut;
        Clock::instance().sleepMs(kPollPauseMs);
    }
}

int KRVController::waitForAck(UdpSocket& from, quint32 command, int timeoutMs, quint32& value, bool quiet)
{
    value = 0;
    Stopwatch stopwatch;
    stopwatch.start();
    std::array<char, protocol::kAckSize> area{};
    for (;;) {
        // A datagram longer than an acknowledgement fails to receive, so it can never be taken for one.
        const int received = from.receive(area.data(), protocol::kAckSize);
        if (received > 0) {
            const protocol::PacketView reply(area.data(), received);
            if (reply.code() == protocol::successCode(command)) {
                value = reply.value();
                return Success;
            }
            if (reply.code() == protocol::errorCode(command)) {
                value = reply.value();
                UserDialogs::warning(nullptr, QString(),
                                     QStringLiteral("Error with response! Code=%1").arg(qint32(value)));
                return ErrorReply;
            }
        }
        if (float(stopwatch.elapsedMs()) >= float(timeoutMs)) {
            if (!quiet)
                UserDialogs::warning(nullptr, QString(), kNoResponseText);
            return TimedOut;
        }
        Clock::instance().sleepMs(kPollPauseMs);
    }
}

bool KRVController::sendToBoard(const QByteArray& request, quint16 port)
{
    return socket->sendTo(request.constData(), int(request.size()), port, ipv4::format(ipAddress));
}

void KRVController::drainSocket()
{
    std::array<char, kReplyAreaSize> discard{};
    while (socket->waitForDatagram(0)) {
        socket->receive(discard.data(), kReplyAreaSize);
        Clock::instance().sleepMs(1);
    }
}

bool KRVController::checkPresenceByIdentify(int timeoutMs, quint16 port)
{
    if (!present)
        return false;
    emit progressValueChanged(0);
    const WaitCursor waitCursor;
    drainSocket();

    std::array<char, identify::kReplySize> reply{};
    quint32 value = 0;
    int result = TimedOut; // fewer than one attempt counts as no answer
    const QByteArray request = identify::request(magic);
    for (int attempt = 0; attempt < timeoutMs / kPresenceAttemptMs; ++attempt) {
        sendToBoard(request, port);
        result = waitForReply(*socket, identify::kCommand, kPresenceAttemptMs, value, reply.data(), int(reply.size()));
    }

    if (result != Success) {
        emit firmwareOpEnabled(false);
        present = false;
        if (result == ErrorReply)
            UserDialogs::critical(nullptr, QString(), QString::fromStdString(errorMessage(int(value))));
        else
            UserDialogs::warning(nullptr, QString(), kMissingDeviceText);
        return false;
    }
    const identify::Reply identity = identify::decode(protocol::PacketView(reply.data(), int(reply.size())));
    emit firmwareOpEnabled(identity.bootLoaderRunning());
    present = true;
    return true;
}

void KRVController::registerMetaTypes()
{
    qRegisterMetaType<WORD>("WORD");
    qRegisterMetaType<DWORD>("DWORD");
    qRegisterMetaType<QList<WORD>>("QList<WORD>");
    qRegisterMetaType<FirmwareConfigVariable>("FirmwareConfigVariable");
    qRegisterMetaType<QList<FirmwareConfigVariable>>("QList<FirmwareConfigVariable>");
}

} // namespace krv
