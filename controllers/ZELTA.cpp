#include "controllers/ZELTA.h"

#include "comm/Ipv4.h"
#include "controllers/Discovery.h"
#include "controllers/ErrorMessages.h"
#include "controllers/FirmwareConfigPacket.h"
#include "controllers/IpAssignPacket.h"
#include "controllers/SystemOptions.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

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

void ZELTA::programFpga(quint32 /*targetCode*/, std::string /*path*/) {}

void ZELTA::rebootDevice() {}

void ZELTA::switchToLoader() {}

bool ZELTA::identifyFirmwareImage()
{
    return false;
}

void ZELTA::saveConfigToFlash()
{
    const WaitCursor waitCursor;
    sendToBoard(fwconfig::saveRequest(magic), kPort);
    quint32 code = 0;
    const int result = waitForAck(*socket, fwconfig::kSaveCommand, 1000, code, false);
    if (result == Success)
        UserDialogs::information(nullptr, QString(),
                                 QStringLiteral("SUCCESS: ZELTA System Configuration Saved in Flash memory"));
    else if (result == ErrorReply)
        UserDialogs::critical(nullptr, QString(), QString::fromStdString(errorMessage(int(code))));
}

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
    sendToBoard(fwconfig::readRequest(magic), kPort);
    const std::optional<fwconfig::Config> config = fwconfig::receiveReadReply(*socket);
    if (!config)
        return false; // silent: the panel stays disabled until a configuration arrives
    emit firmwareConfigReceived(config->pins, systemOptionVariables(hardware, config->options));
    return true;
}

// The write is never answered, so a lost one goes unnoticed.
bool ZELTA::writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values)
{
    const quint8 options = systemOptionsByte(hardware, values);
    warnAboutSystemOptionConflicts(hardware, options);
    sendToBoard(fwconfig::writeMessage(magic, inputPins, options), kPort);
    return true;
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

} // namespace krv
