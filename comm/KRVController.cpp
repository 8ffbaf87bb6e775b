#include "comm/KRVController.h"

#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/Protocol.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

#include <array>

namespace krv {

namespace {

constexpr int kPresenceAttemptMs = 500;
constexpr int kPresenceDrainPauseMs = 1;
const QString kMissingDeviceText =
    QStringLiteral("Device went missing! Click Scan to find available devices on the network");

} // namespace

KRVController::KRVController(const DeviceIdentity& identity, quint16 port, quint32 magic)
    : QObject(nullptr)
    , m_link(identity.adapterIp, ipv4::parse(identity.ipAddress), port, magic)
    , hardware(identity.hardware)
    , serialNumber(identity.serialNumber)
    , firmware(identity.firmware)
{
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

bool KRVController::checkPresenceByIdentify(int timeoutMs)
{
    if (!present)
        return false;
    emit progressValueChanged(0);
    const WaitCursor waitCursor;
    m_link.drain(kPresenceDrainPauseMs);

    std::array<char, identify::kReplySize> reply{};
    quint32 value = 0;
    int result = TimedOut; // fewer than one attempt counts as no answer
    const QByteArray request = identify::request(m_link.magic());
    for (int attempt = 0; attempt < timeoutMs / kPresenceAttemptMs; ++attempt) {
        m_link.send(request);
        result = m_link.waitForReply(identify::kCommand, kPresenceAttemptMs, value, reply.data(), int(reply.size()));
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
