/*
 * Gives every board driver its shared base: the link opened from the board's identity, default
 * answers for operations a family does not offer, and the identify-based presence check.
 * checkPresenceByIdentify drains waiting datagrams, sends identify requests through the link's
 * reply wait, and hands the last result to reportMissing, presentAs or its own error branch. Each
 * of these also sets the present flag and emits firmwareOpEnabled. Once present is cleared, later
 * checks return NoAnswer without touching the link.
 */
#include "comm/KRVController.h"

#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/Protocol.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"


namespace krv {

namespace {

// The timeout is divided by this to get the attempt count: 2000 ms gives four attempts, 1999 ms
// gives three.
constexpr int kPresenceAttemptMs = 500;
// The pause between reads of the drain that drops already-waiting datagrams before the first
// identify request goes out.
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

// Default for families without this operation: nothing is sent, and the board's state is left as
// it was.
Outcome KRVController::enableEcatLoopback(int /*port*/)
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome KRVController::setIpAddress(std::string /*newIp*/)
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome KRVController::presenceStopped()
{
    return Outcome::of(Outcome::Kind::Stopped,
                       QStringLiteral("stopped while checking that the board answers: it is not known whether it is "
                                      "there; click Scan to find it"));
}

Outcome KRVController::reportMissing()
{
    emit firmwareOpEnabled(false);
    // Clearing present makes every later presence check return NoAnswer at once, without sending
    // anything.
    present = false;
    UserDialogs::warning(nullptr, QString(), kMissingDeviceText);
    return Outcome::of(Outcome::Kind::NoAnswer, kMissingDeviceText).withMode(BoardState::Mode::Missing);
}

Outcome KRVController::presentAs(const identify::Reply& identity) const
{
    Outcome outcome = Outcome::done().withMode(identity.bootLoaderRunning() ? BoardState::Mode::BootLoader
                                                                             : BoardState::Mode::Firmware);
    // Only the firmware field of the converted record is kept; the mode was already taken from the
    // boot-loader flag.
    outcome.after.firmware = QString::fromStdString(identify::toRecord(identity, std::string()).firmware);
    return outcome;
}

Outcome KRVController::checkPresenceByIdentify(int timeoutMs)
{
    if (!present)
        return Outcome::of(Outcome::Kind::NoAnswer).withMode(BoardState::Mode::Missing);
    emit progressValueChanged(0);
    const WaitCursor waitCursor;
    m_link.drain(kPresenceDrainPauseMs);

    Reply reply; // fewer than one attempt counts as no answer
    const QByteArray request = identify::request(m_link.magic());
    // A stop request ends the check between its polls (a restart wait is 40 attempts): the board is then
    // neither marked missing nor present, and nothing else was asked of it.
    ReplyRule rule = ReplyRule::reply(kPresenceAttemptMs);
    rule.stoppable = true;
    for (int attempt = 0; attempt < timeoutMs / kPresenceAttemptMs; ++attempt) {
        if (m_link.stopRequested())
            return presenceStopped();
        // The send result is not checked: a request that failed to go out simply ends in its wait
        // timing out.
        m_link.send(request);
        reply = m_link.await(identify::kCommand, rule);
        if (reply.result == WaitResult::Stopped)
            return presenceStopped();
    }

    // Only the last attempt's result is examined. An error code there marks the board missing just
    // as silence does, but it names the board's code in a critical box and in the Refused outcome.
    if (reply.result == WaitResult::ErrorReply) {
        emit firmwareOpEnabled(false);
        present = false;
        const QString text = QString::fromStdString(errorMessage(int(reply.value)));
        UserDialogs::critical(nullptr, QString(), text);
        return Outcome::of(Outcome::Kind::Refused, text, int(reply.value)).withMode(BoardState::Mode::Missing);
    }
    if (reply.result != WaitResult::Success)
        return reportMissing();
    // Bytes past a shorter reply read as zero.
    const identify::Reply identity = identify::decode(protocol::PacketView(reply.bytes));
    // Firmware operations are offered only while the board runs its boot loader.
    emit firmwareOpEnabled(identity.bootLoaderRunning());
    present = true;
    return presentAs(identity);
}

void KRVController::registerMetaTypes()
{
    // Each name must match the type's spelling in the signal declarations, so that queued
    // connections made by name find the type.
    qRegisterMetaType<WORD>("WORD");
    qRegisterMetaType<DWORD>("DWORD");
    qRegisterMetaType<QList<WORD>>("QList<WORD>");
    qRegisterMetaType<FirmwareConfigVariable>("FirmwareConfigVariable");
    qRegisterMetaType<QList<FirmwareConfigVariable>>("QList<FirmwareConfigVariable>");
}

} // namespace krv
