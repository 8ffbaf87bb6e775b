#include "controllers/ZELTA.h"

#include "controllers/BootLoaderOperations.h"
#include "controllers/CpuTypes.h"
#include "controllers/Discovery.h"
#include "controllers/ErrorMessages.h"
#include "controllers/FirmwareFileLoad.h"
#include "controllers/FlashDownload.h"
#include "controllers/IpAssignment.h"
#include "controllers/ReplyWaits.h"
#include "controllers/SystemOptions.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareStamp.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FirmwareConfigPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "seams/Clock.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

namespace krv {

const QStringList ZELTA::kModels{QStringLiteral("A410"), QStringLiteral("A411"), QStringLiteral("A412"),
                                 QStringLiteral("A414"), QStringLiteral("C110"), QStringLiteral("C130"),
                                 QStringLiteral("C150"), QStringLiteral("A463"), QStringLiteral("D201"),
                                 QStringLiteral("A566"), QStringLiteral("A667"), QStringLiteral("A554"),
                                 QStringLiteral("A4E4"), QStringLiteral("A417"), QStringLiteral("A5C5")};

ZELTA::ZELTA(const DeviceIdentity& identity) : KRVController(identity, kPort, protocol::kPacketMagic)
{
    typeName = "ZELTA";
}

void ZELTA::discoverDevices(QList<DeviceRecord>& records, QString& errorText)
{
    discoverOnEveryAdapter(kPort, listenForQuietWindow, records, errorText);
}

void ZELTA::autoAssignIp()
{
    if (!UserDialogs::confirm(
            nullptr, QString(),
            QStringLiteral("Are you sure you want to change the IP address of all ZELTA devices on the network?")))
        return;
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

namespace {

constexpr int kAfterEndPauseMs = 250;

const QString kProgrammingCancelled = QStringLiteral("Programming Cancelled");

} // namespace

void ZELTA::programFlash()
{
    if (!FlashDownload::readyToProgram())
        return;
    const FirmwareImage& image = FirmwareImage::instance();

    const quint32 version = image::versionWord(image.revision());
    const std::optional<quint32> cpuType = checkImageFitsBoard(image.firmwareModel(), image.isKcnc(), version);
    if (!cpuType)
        return;

    const WaitCursor waitCursor;
    const FlashDownload::Result result = FlashDownload(*this, m_link).run(*cpuType, image.dateCode(), version);
    if (result.stopped)
        return; // asked to stop: the front end that asked tells the user where the board was left
    if (result.outcome == Success) {
        Clock::instance().sleepMs(kAfterEndPauseMs);
        UserDialogs::information(nullptr, QString(),
                                 QStringLiteral("SUCCESS: Firmware Programming Complete. Version: %1 dcode: %2")
                                     .arg(QString::number(version, 16))
                                     .arg(image.dateCode()));
        if (UserDialogs::confirm(nullptr, QString(), QStringLiteral("Reboot now to launch the new firmware?")))
            rebootDevice();
        checkPresence(1000);
        return;
    }
    if (result.outcome == ErrorReply)
        UserDialogs::critical(nullptr, QString(), QString::fromStdString(errorMessage(int(result.errorCode))));
    else if (result.endTimedOut)
        UserDialogs::critical(
            nullptr, QString(),
            QStringLiteral("The controller did not confirm the end of the download. Program it again."));
    checkPresence(3000);
}

std::optional<quint32> ZELTA::checkImageFitsBoard(const QString& firmwareModel, bool kcnc, quint32 version)
{
    const QString boardModel = QString::fromStdString(hardware);
    // KorvaneCNC images name the one board they are built for (an A554 takes the A566 build); PIC32 images
    // leave that to the board's boot loader.
    if (kcnc && firmwareModel != boardModel && !(firmwareModel == u"A566" && boardModel == u"A554")) {
        UserDialogs::critical(nullptr, kProgrammingCancelled,
                              QStringLiteral("This KorvaneCNC firmware is for a %1, and this controller is a %2.")
                                  .arg(firmwareModel, boardModel));
        return std::nullopt;
    }
    const std::optional<quint32> cpuType = zeltaCpuType(firmwareModel);
    if (!cpuType) {
        UserDialogs::critical(nullptr, kProgrammingCancelled, QStringLiteral("ERROR: Undefined CPU Type"));
        return std::nullopt;
    }
    if (firmwareModel == u"A410" && boardModel == u"A414" && version < 0x313) {
        UserDialogs::critical(
            nullptr, kProgrammingCancelled,
            QStringLiteral("ERROR: Only firmware version 3.13 (or greater) is valid for this device"));
        return std::nullopt;
    }
    if (firmwareModel == u"A410" && boardModel == u"A410" && version <= 0x345) {
        // A warning only: the board recovers from the error mode with a power cycle.
        UserDialogs::critical(nullptr, QStringLiteral("Outdated Firmware Detected"),
                              QStringLiteral("ERROR: Programming firmware versions 3.45 or earlier may cause the ZELTA "
                                             "to enter error mode.\n\nIf this happens, a power cycle will allow the "
                                             "ZELTA to recover from the error and enter back into bootloader mode"));
    }
    return cpuType;
}

bool ZELTA::loadFirmwareFile(std::string path)
{
    return loadImageFile(
        *this, path, QString::fromStdString(hardware),
        {QStringLiteral("The File does not appear to be a vaild ZELTA firmware\nPlease try again."), true});
}

BootLoaderOperations ZELTA::bootLoader()
{
    return BootLoaderOperations(*this, m_link);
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
    m_link.sendTo(bootloader::loopbackRequest(m_link.magic()), quint16(port));
    quint32 value = 0;
    m_link.waitForAck(bootloader::kLoopbackCommand, 2000, value, false);
}

bool ZELTA::identifyFirmwareImage()
{
    return identifyLoadedImage(*this, image::kZeltaTags);
}

void ZELTA::saveConfigToFlash()
{
    const WaitCursor waitCursor;
    m_link.send(fwconfig::saveRequest(m_link.magic()));
    quint32 code = 0;
    const int result = m_link.waitForAck(fwconfig::kSaveCommand, 1000, code, false);
    if (result == Success)
        UserDialogs::information(nullptr, QString(),
                                 QStringLiteral("SUCCESS: ZELTA System Configuration Saved in Flash memory"));
    else if (result == ErrorReply)
        UserDialogs::critical(nullptr, QString(), QString::fromStdString(errorMessage(int(code))));
}

bool ZELTA::checkPresence(int timeoutMs)
{
    return checkPresenceByIdentify(timeoutMs);
}

std::string ZELTA::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Zelta, code);
}

bool ZELTA::requestFirmwareConfig()
{
    m_link.send(fwconfig::readRequest(m_link.magic()));
    const std::optional<fwconfig::Config> config = fwconfig::receiveReadReply(m_link);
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
    m_link.send(fwconfig::writeMessage(m_link.magic(), inputPins, options));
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

int ZELTA::setIpAddress(std::string newIp)
{
    return assignBoardAddress(*this, m_link, newIp, QStringLiteral("ZELTA Error Detected"));
}

int ZELTA::broadcastIpAddress(std::string newIp)
{
    return broadcastAddressAssignment(kPort, newIp);
}

} // namespace krv
