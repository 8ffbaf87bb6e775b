#include "controllers/ZELTA.h"

#include "comm/Ipv4.h"
#include "comm/UdpSocket.h"
#include "controllers/BootLoaderOperations.h"
#include "controllers/BootLoaderPacket.h"
#include "controllers/Discovery.h"
#include "controllers/ErrorMessages.h"
#include "controllers/IpAssignPacket.h"
#include "controllers/IpAssignment.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

#include <array>

namespace krv {

const QStringList ZELTA::kModels{
    QStringLiteral("A410"), QStringLiteral("A411"), QStringLiteral("A412"), QStringLiteral("A414"),
    QStringLiteral("C110"), QStringLiteral("C130"), QStringLiteral("C150"), QStringLiteral("A463"),
    QStringLiteral("D201"), QStringLiteral("A566"), QStringLiteral("A667"), QStringLiteral("A554"),
    QStringLiteral("A4E4"), QStringLiteral("A417"), QStringLiteral("A5C5")};

ZELTA::ZELTA(const DeviceIdentity& identity) : KRVController(identity)
{
    typeName = "ZELTA";
    magic = protocol::kPacketMagic;
}

void ZELTA::discoverDevices(QList<DeviceRecord>& records, QString& errorText)
{
    discoverOnEveryAdapter(kPort, listenForQuietWindow, records, errorText);
}

void ZELTA::autoAssignIp()
{
    if (UserDialogs::question(
            nullptr, QString(),
            QStringLiteral("Are you sure you want to change the IP address of all ZELTA devices on the network?"),
            UserDialogs::Buttons(UserDialogs::Ok) | UserDialogs::Cancel) != UserDialogs::Ok) {
        return;
    }
    const bool sent = broadcastOnEveryAdapter(kPort, [](quint32 adapterAddress) {
        // Every board on the adapter's network takes a.b.c.95, whatever the mask.
        const quint32 newAddress = ipv4::fromOctets(ipv4::octet(adapterAddress, 0), ipv4::octet(adapterAddress, 1),
                                                    ipv4::octet(adapterAddress, 2), 95);
        return ipassign::request(protocol::kPacketMagic, newAddress);
    });
    if (!sent) {
        UserDialogs::critical(nullptr, QString(), kNoAdapterText, UserDialogs::Ok);
        return;
    }
    UserDialogs::information(nullptr, QString(),
                             QStringLiteral("Please Cycle Power on the unit for the new IP Address to take effect"),
                             UserDialogs::Ok);
}

bool ZELTA::verifyFlash()
{
    return false; // the ZELTA boot loader cannot read its flash back
}

bool ZELTA::supportsVerify()
{
    return false;
}

// The firmware image, programming, boot loader and configuration operations arrive with the boot loader
// and configuration panels; until then they do nothing.
void ZELTA::programFlash() {}

bool ZELTA::loadFirmwareFile(std::string /*path*/)
{
    return false;
}

BootLoaderOperations ZELTA::bootLoader()
{
    return BootLoaderOperations(*this, *socket, magic, ipAddress, kPort);
}

void ZELTA::programFpga(quint32 targetCode, std::string path)
{
    bootLoader().programFpga(targetCode, path);
}

void ZELTA::rebootDevice()
{
    bootLoader().rebootDevice();
}

void ZELTA::switchToLoader()
{
    bootLoader().switchToLoader();
}

void ZELTA::enableEcatLoopback(int port)
{
    // The debug terminal passes the port it talks to; a value no UDP port can have is not sent anywhere.
    if (port <= 0 || port > 0xFFFF)
        return;
    sendToBoard(bootloader::loopbackRequest(magic), quint16(port));
    quint32 value = 0;
    waitForAck(*socket, bootloader::kLoopbackCommand, 2000, value, false);
}

bool ZELTA::identifyFirmwareImage()
{
    return false;
}

void ZELTA::saveConfigToFlash() {}

bool ZELTA::checkPresence(int timeoutMs)
{
    return checkPresenceByIdentify(timeoutMs, kPort);
}

std::string ZELTA::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Zelta, code);
}

bool ZELTA::requestFirmwareConfig()
{
    return false;
}

bool ZELTA::writeFirmwareConfig(const QList<WORD>& /*inputPins*/, const QList<bool>& /*values*/)
{
    return false;
}

// A ZELTA board has no separate mask or gateway setting.
bool ZELTA::setIpMask(DWORD /*mask*/)
{
    return true;
}

bool ZELTA::setGateway(DWORD /*gateway*/)
{
    return true;
}

bool ZELTA::requestNetworkConfig()
{
    return true;
}

int ZELTA::setIpAddress(std::string newIp)
{
    constexpr int kErrorReplied = 10000;
    constexpr int kNotAnswered = 10100;

    if (newIp == ipv4::format(ipAddress))
        return 0;
    const std::optional<quint32> newAddress = addressToAssign(newIp);
    if (!newAddress)
        return 0;
    if (UserDialogs::question(nullptr, QString(), QStringLiteral("Are you sure you want to change IP address?"),
                              UserDialogs::Buttons(UserDialogs::Ok) | UserDialogs::Cancel) != UserDialogs::Ok) {
        return 0;
    }

    std::array<char, protocol::kAckSize> reply{};
    quint32 value = 0;
    int result = TimedOut;
    {
        const WaitCursor waitCursor;
        sendToBoard(ipassign::request(magic, *newAddress), kPort);
        result = waitForReply(*socket, ipassign::kCommand, 2000, value, reply.data(), int(reply.size()));
    }
    switch (result) {
    case Success:
        UserDialogs::information(nullptr, QStringLiteral("Operation Success"),
                                 QStringLiteral("Please Cycle Power on the unit for new IP Address to take effect"));
        return 0;
    case ErrorReply:
        UserDialogs::critical(nullptr, QStringLiteral("ZELTA Error Detected"),
                              QString::fromStdString(errorMessage(int(value))));
        return kErrorReplied;
    default:
        UserDialogs::information(nullptr, QString(),
                                 QStringLiteral("New IP Address Message Sent.\n\nPlease Cycle Power on the unit"));
        return kNotAnswered;
    }
}

int ZELTA::broadcastIpAddress(std::string newIp)
{
    return broadcastAddressAssignment(kPort, newIp);
}

} // namespace krv
