#include "controllers/GenericDevice.h"

#include "controllers/BootLoaderOperations.h"
#include "controllers/ErrorMessages.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/Protocol.h"
#include "seams/Clock.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

#include <array>

namespace krv {

namespace {
constexpr int kAttemptPauseMs = 10;
constexpr int kDrainPauseMs = 1;
} // namespace

GenericDevice::GenericDevice(const DeviceIdentity& identity) : KRVController(identity, kPort, protocol::kPacketMagic)
{
    typeName = "Generic Device";
}

bool GenericDevice::checkPresence(int attempts)
{
    if (!present)
        return false;
    emit progressValueChanged(0);
    const WaitCursor waitCursor;
    m_link.drain(kDrainPauseMs);

    const QByteArray request = identify::request(m_link.magic());
    std::array<char, identify::kReplySize> reply{};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_link.send(request);
        Clock::instance().sleepMs(kAttemptPauseMs);
        const int received = m_link.receive(reply.data(), int(reply.size()));
        if (received <= 0)
            continue;
        // The magic is not examined, and an error reply counts as no answer.
        const protocol::PacketView datagram(reply.data(), received);
        if (datagram.code() != protocol::successCode(identify::kCommand))
            continue;
        emit firmwareOpEnabled(identify::decode(datagram).bootLoaderRunning());
        present = true;
        return true;
    }
    UserDialogs::warning(nullptr, QString(),
                         QStringLiteral("Device went missing! Click Scan to find available devices on the network"),
                         UserDialogs::Ok);
    emit firmwareOpEnabled(false);
    present = false;
    return false;
}

std::string GenericDevice::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Generic, code);
}

bool GenericDevice::verifyFlash()
{
    return false;
}

void GenericDevice::programFlash() {}

bool GenericDevice::loadFirmwareFile(std::string /*path*/)
{
    return false; // no image format is known for these boards: the loaded image stays as it was
}

// Restart and FPGA programming are the ZELTA ones on the same port; the presence checks they make are this
// class's own.
BootLoaderOperations GenericDevice::bootLoader()
{
    return BootLoaderOperations(*this, m_link);
}

void GenericDevice::programFpga(quint32 targetCode, std::string path)
{
    bootLoader().programFpga(targetCode, path);
}

void GenericDevice::rebootDevice()
{
    bootLoader().rebootDevice();
}

void GenericDevice::switchToLoader()
{
    bootLoader().switchToLoader();
}

bool GenericDevice::identifyFirmwareImage()
{
    return false;
}

void GenericDevice::saveConfigToFlash() {}

// No configuration: every request succeeds without sending or emitting anything.
bool GenericDevice::requestFirmwareConfig()
{
    return true;
}

bool GenericDevice::writeFirmwareConfig(const QList<WORD>& /*inputPins*/, const QList<bool>& /*values*/)
{
    return true;
}

bool GenericDevice::setIpMask(DWORD /*mask*/)
{
    return true;
}

bool GenericDevice::setGateway(DWORD /*gateway*/)
{
    return true;
}

bool GenericDevice::requestNetworkConfig()
{
    return true;
}

} // namespace krv
