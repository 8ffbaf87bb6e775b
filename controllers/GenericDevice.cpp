#include "controllers/GenericDevice.h"

#include "controllers/BootLoaderOperations.h"
#include "controllers/ErrorMessages.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Protocol.h"
#include "seams/Clock.h"
#include "seams/WaitCursor.h"


namespace krv {

namespace {
constexpr int kAttemptPauseMs = 10;
constexpr int kDrainPauseMs = 1;
} // namespace

GenericDevice::GenericDevice(const DeviceIdentity& identity) : KRVController(identity, kPort, protocol::kPacketMagic)
{
    typeName = boardFamily().typeName.toStdString();
}

Outcome GenericDevice::checkPresence(int attempts)
{
    if (!present)
        return Outcome::of(Outcome::Kind::NoAnswer).withMode(BoardState::Mode::Missing);
    emit progressValueChanged(0);
    const WaitCursor waitCursor;
    m_link.drain(kDrainPauseMs);

    const QByteArray request = identify::request(m_link.magic());
    // One poll a short pause after each request: whatever the board sent first decides the attempt. The
    // magic is not examined, and an error reply counts as no answer.
    ReplyRule attempt;
    attempt.polls = 1;
    attempt.receiveBytes = identify::kReplySize;
    attempt.minBytes = 0;
    attempt.errorEnds = false;
    for (int n = 0; n < attempts; ++n) {
        if (m_link.stopRequested())
            return presenceStopped();
        m_link.send(request);
        Clock::instance().sleepMs(kAttemptPauseMs);
        const Reply reply = m_link.await(identify::kCommand, attempt);
        if (reply.result != WaitResult::Success)
            continue;
        const identify::Reply identity = identify::decode(protocol::PacketView(reply.bytes));
        emit firmwareOpEnabled(identity.bootLoaderRunning());
        present = true;
        return presentAs(identity);
    }
    return reportMissing();
}

std::string GenericDevice::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Generic, code);
}

Outcome GenericDevice::verifyFlash()
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome GenericDevice::programFlash()
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome GenericDevice::loadFirmwareFile(std::string /*path*/)
{
    // No image format is known for these boards: the loaded image stays as it was.
    return Outcome::of(Outcome::Kind::Unsupported);
}

// Restart and FPGA programming are the ZELTA ones on the same port; the presence checks they make are this
// class's own.
BootLoaderOperations GenericDevice::bootLoader()
{
    return BootLoaderOperations(*this, m_link);
}

Outcome GenericDevice::programFpga(quint32 targetCode, std::string path)
{
    return bootLoader().programFpga(targetCode, path);
}

Outcome GenericDevice::rebootDevice()
{
    return bootLoader().rebootDevice();
}

Outcome GenericDevice::switchToLoader()
{
    return bootLoader().switchToLoader();
}

bool GenericDevice::identifyFirmwareImage()
{
    return false;
}

// No configuration: nothing is sent or emitted.
Outcome GenericDevice::saveConfigToFlash()
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome GenericDevice::requestFirmwareConfig()
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome GenericDevice::writeFirmwareConfig(const QList<WORD>& /*inputPins*/, const QList<bool>& /*values*/)
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome GenericDevice::setIpMask(DWORD /*mask*/)
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome GenericDevice::setGateway(DWORD /*gateway*/)
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome GenericDevice::requestNetworkConfig()
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

} // namespace krv
