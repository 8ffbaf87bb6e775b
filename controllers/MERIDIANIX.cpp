#include "controllers/MERIDIANIX.h"

#include "controllers/BootLoaderOperations.h"
#include "controllers/Discovery.h"
#include "controllers/ErrorMessages.h"
#include "controllers/FirmwareFileLoad.h"
#include "controllers/FlashDownload.h"
#include "controllers/IpAssignment.h"
#include "controllers/ReplyWaits.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareStamp.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/GatewayConfigPacket.h"
#include "protocol/Protocol.h"
#include "protocol/ReadFlashPacket.h"
#include "seams/Clock.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

#include <array>

namespace krv {

namespace {

// The gateway's boot loader takes images built for this one processor only.
constexpr quint32 kGatewayCpuType = 0x3C5EAABB;
constexpr int kAfterEndPauseMs = 250;
constexpr int kConfigAckMs = 1000;
// Replies that announce no words make no progress; after this many in a row the board counts as silent.
constexpr int kEmptyReadLimit = 3;

const QString kNoResponseText = QStringLiteral("No Response from Device. Please try again");

} // namespace

const QStringList MERIDIANIX::kModels{QStringLiteral("F932")};

MERIDIANIX::MERIDIANIX(const DeviceIdentity& identity) : KRVController(identity, kPort, protocol::kPacketMagic)
{
    typeName = "MERIDIANIX";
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
    return checkPresenceByIdentify(timeoutMs);
}

void MERIDIANIX::enableEcatLoopback(int /*port*/)
{
    m_link.send(bootloader::loopbackRequest(m_link.magic()));
    quint32 value = 0;
    m_link.waitForAck(bootloader::kLoopbackCommand, 2000, value, false);
}

std::string MERIDIANIX::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Meridianix, code);
}

int MERIDIANIX::setIpAddress(std::string newIp)
{
    return assignBoardAddress(*this, m_link, newIp, QStringLiteral("MERIDIANIX Error Detected"));
}

void MERIDIANIX::programFlash()
{
    if (!FlashDownload::readyToProgram())
        return;
    const FirmwareImage& image = FirmwareImage::instance();
    const quint32 version = image::hexVersionWord(image.revision());
    // An image loaded through another board names that board's processor, which this boot loader lacks.
    if (image.firmwareModel() != u"F932") {
        UserDialogs::critical(nullptr, QStringLiteral("Programming Cancelled"),
                              QStringLiteral("ERROR: Undefined CPU Type"));
        return;
    }

    const WaitCursor waitCursor;
    // The gateway's boot loader has no use for a date code.
    const FlashDownload::Result result = FlashDownload(*this, m_link).run(kGatewayCpuType, 0, version);
    if (result.stopped)
        return; // asked to stop: the front end that asked tells the user where the board was left
    if (result.outcome != Success) {
        if (result.outcome == ErrorReply)
            UserDialogs::critical(nullptr, QString(), QString::fromStdString(errorMessage(int(result.errorCode))));
        checkPresence(3000);
        return;
    }
    Clock::instance().sleepMs(kAfterEndPauseMs);
    if (!verifyFlash())
        return; // the verification has told the user why
    UserDialogs::information(nullptr, QString(), QStringLiteral("SUCCESS: Firmware Programming Complete"));
    if (UserDialogs::confirm(nullptr, QString(), QStringLiteral("Reboot now to launch the new firmware?")))
        rebootDevice();
    checkPresence(1000);
}

bool MERIDIANIX::verifyFlash()
{
    const FirmwareImage& image = FirmwareImage::instance();
    if (!image.isLoaded()) {
        UserDialogs::critical(nullptr, QString(), QStringLiteral("A valid firmware file must be loaded"));
        return false;
    }
    const WaitCursor waitCursor;
    const qsizetype words = image.wordCount();
    emit progressValueChanged(0);
    emit progressRangeChanged(int(words / readflash::kMaxWords + 1));

    std::array<char, readflash::kReplySize> area{};
    qsizetype next = 0; // the next image word to compare
    int blocks = 0;
    int emptyInARow = 0;
    // The user may read on past a difference, but a flash that differs from the image is not verified: no
    // success is claimed for it, whatever the answers were.
    bool differed = false;
    while (next < words) {
        if (m_link.stopRequested())
            return false; // asked to stop: not verified
        m_link.send(readflash::request(m_link.magic(), quint32(next)));
        int size = 0;
        const readflash::Outcome outcome = readflash::receiveReply(m_link, area, size);
        if (outcome == readflash::Outcome::ErrorReply) {
            UserDialogs::critical(nullptr, QString(), QStringLiteral("Error Receiving Data. Please try again"));
            return false;
        }
        if (outcome == readflash::Outcome::Silence) {
            UserDialogs::warning(nullptr, QString(), kNoResponseText);
            return false;
        }
        ++blocks;
        const protocol::PacketView reply(area.data(), size);
        const int delivered = readflash::comparableWords(reply);
        // A board that keeps delivering nothing would be asked for the same block for ever.
        emptyInARow = delivered == 0 ? emptyInARow + 1 : 0;
        if (emptyInARow >= kEmptyReadLimit) {
            UserDialogs::warning(nullptr, QString(), kNoResponseText);
            return false;
        }
        for (int k = 0; k < delivered && next < words; ++k, ++next) {
            const quint16 got = reply.half(readflash::kWordsOffset + 2 * k);
            const quint16 expected = image.word(next);
            if (got == expected)
                continue;
            differed = true;
            const QString question =
                QStringLiteral("ERROR: Verification Failed at 0x%1. (Got %2, Expected %3)\n"
                               "Do you want to coninue verification?")
                    .arg(QString::number(next, 16), QString::number(got, 16), QString::number(expected, 16));
            if (UserDialogs::warning(nullptr, QString(), question,
                                     UserDialogs::Buttons(UserDialogs::Yes) | UserDialogs::No) == UserDialogs::No)
                return false;
        }
        emit progressValueChanged(blocks);
    }
    return !differed;
}

bool MERIDIANIX::loadFirmwareFile(std::string path)
{
    return loadImageFile(
        *this, path, QString::fromStdString(hardware),
        {QStringLiteral("The File does not appear to be a vaild MERIDIANIX firmware\nPlease try again."), false});
}

bool MERIDIANIX::identifyFirmwareImage()
{
    return identifyLoadedImage(*this, image::kMeridianixTags);
}

void MERIDIANIX::programFpga(quint32 /*targetCode*/, std::string /*path*/) {}

void MERIDIANIX::saveConfigToFlash() {}

// Restarting works as on a ZELTA board, on the gateway's port; the presence checks are the gateway's.
BootLoaderOperations MERIDIANIX::bootLoader()
{
    return BootLoaderOperations(*this, m_link);
}

void MERIDIANIX::rebootDevice()
{
    bootLoader().rebootDevice();
}

void MERIDIANIX::switchToLoader()
{
    bootLoader().switchToLoader();
}

bool MERIDIANIX::setIpMask(DWORD mask)
{
    setNetworkAddress(gwconfig::kSelectMask, mask,
                      QStringLiteral("Error IP Mask was not set. Make sure the network is stable"));
    return true;
}

bool MERIDIANIX::setGateway(DWORD gateway)
{
    setNetworkAddress(gwconfig::kSelectGateway, gateway,
                      QStringLiteral("Error Gateway IP was not set. Make sure the network is stable"));
    return true;
}

void MERIDIANIX::setNetworkAddress(quint32 selector, DWORD address, const QString& failureText)
{
    m_link.send(gwconfig::setAddressRequest(m_link.magic(), selector, address));
    quint32 value = 0;
    // Quiet: a silent board gets the one warning below, not the wait's own as well.
    if (m_link.waitForAck(gwconfig::kSetAddressCommand, kConfigAckMs, value, true) == Success)
        UserDialogs::information(nullptr, QString(), QStringLiteral("Operation Complete"));
    else
        UserDialogs::warning(nullptr, QStringLiteral("Boot Loader"), failureText);
}

// The gateway keeps one device option, the gateway mode: the first of `values`. It has no pins.
bool MERIDIANIX::writeFirmwareConfig(const QList<WORD>& /*inputPins*/, const QList<bool>& values)
{
    m_link.send(gwconfig::writeDeviceRequest(m_link.magic(), values.value(0, false) ? 1 : 0));
    quint32 value = 0;
    if (m_link.waitForAck(gwconfig::kWriteDeviceCommand, kConfigAckMs, value, true) == Success)
        UserDialogs::information(nullptr, QString(), QStringLiteral("Config Saved"));
    else
        UserDialogs::warning(nullptr, QStringLiteral("Meridionix"),
                             QStringLiteral("Error: Unable to Save Config on Device"));
    return true;
}

bool MERIDIANIX::requestNetworkConfig()
{
    m_link.send(gwconfig::readRequest(m_link.magic(), gwconfig::kReadNetworkCommand));
    const std::optional<QByteArray> reply =
        gwconfig::receiveShortReply(m_link, gwconfig::kReadNetworkCommand, gwconfig::kNetworkReplySize);
    if (!reply)
        return false;
    const protocol::PacketView view(*reply);
    emit nwConfigReceived(view.networkWord(gwconfig::kMaskOffset), view.networkWord(gwconfig::kGatewayOffset));
    return true;
}

// Always false, also when the mode arrived: callers do not use the result.
bool MERIDIANIX::requestFirmwareConfig()
{
    m_link.send(gwconfig::readRequest(m_link.magic(), gwconfig::kReadDeviceCommand));
    const std::optional<QByteArray> reply =
        gwconfig::receiveShortReply(m_link, gwconfig::kReadDeviceCommand, gwconfig::kDeviceBlockSize);
    if (!reply)
        return false;
    const bool gatewayMode = protocol::PacketView(*reply).byte(gwconfig::kGatewayModeOffset) != 0;
    emit firmwareConfigReceived(
        {}, {FirmwareConfigVariable{QStringLiteral("Gateway Mode"),
                                    QStringLiteral("Enables ASI Gateway Mode on the MERIDIANIX"), gatewayMode, true}});
    return false;
}

} // namespace krv
