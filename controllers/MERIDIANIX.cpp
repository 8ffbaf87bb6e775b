#include "controllers/MERIDIANIX.h"

#include "comm/Protocol.h"
#include "comm/UdpSocket.h"
#include "controllers/BootLoaderPacket.h"
#include "controllers/Discovery.h"
#include "controllers/ErrorMessages.h"
#include "controllers/FirmwareFileLoad.h"
#include "controllers/IpAssignment.h"

namespace krv {

const QStringList MERIDIANIX::kModels{QStringLiteral("F932")};

MERIDIANIX::MERIDIANIX(const DeviceIdentity& identity) : KRVController(identity)
{
    typeName = "MERIDIANIX";
    magic = protocol::kPacketMagic;
}

void MERIDIANIX::discoverDevices(QList<DeviceRecord>& records, QString& errorText)
{
    discoverOnEveryAdapter(kPort, listenForCountdown, records, errorText);
}

int MERIDIANIX::broadcastIpAddress(std::string newIp)
{
    return broadcastAddressAssignment(kPort, newIp);
}

bool MERIDIANIX::checkPresence(int timeoutMs)
{
    return checkPresenceByIdentify(timeoutMs, kPort);
}

void MERIDIANIX::enableEcatLoopback(int /*port*/)
{
    sendToBoard(bootloader::loopbackRequest(magic), kPort);
    quint32 value = 0;
    waitForAck(*socket, bootloader::kLoopbackCommand, 2000, value, false);
}

std::string MERIDIANIX::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Meridianix, code);
}

// Programming, verification, restart and configuration of the gateway arrive with its configuration panel;
// until then they do nothing. Image files load like the ZELTA ones, with the gateway's tags.
bool MERIDIANIX::verifyFlash()
{
    return false;
}

void MERIDIANIX::programFlash() {}

bool MERIDIANIX::loadFirmwareFile(std::string path)
{
    return loadImageFile(
        *this, path, QString::fromStdString(hardware),
        {QStringLiteral("The File does not appear to be a vaild MERIDIANIX firmware\nPlease try again."), false});
}

void MERIDIANIX::programFpga(quint32 /*targetCode*/, std::string /*path*/) {}

void MERIDIANIX::rebootDevice() {}

void MERIDIANIX::switchToLoader() {}

bool MERIDIANIX::identifyFirmwareImage()
{
    return identifyLoadedImage(*this, image::kMeridianixTags);
}

void MERIDIANIX::saveConfigToFlash() {}

bool MERIDIANIX::requestFirmwareConfig()
{
    return false;
}

bool MERIDIANIX::writeFirmwareConfig(const QList<WORD>& /*inputPins*/, const QList<bool>& /*values*/)
{
    return false;
}

bool MERIDIANIX::setIpMask(DWORD /*mask*/)
{
    return false;
}

bool MERIDIANIX::setGateway(DWORD /*gateway*/)
{
    return false;
}

bool MERIDIANIX::requestNetworkConfig()
{
    return false;
}

} // namespace krv
