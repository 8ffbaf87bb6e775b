/*
 * Drives a ZELTA board: static members discover boards and broadcast addresses through every
 * adapter without an instance, while instance members talk to one board over m_link. Programming
 * runs the FlashDownload refusal check, then checkImageFitsBoard, then the download, and reads
 * presence back after a failure. Boot loader actions go through a BootLoaderOperations built anew
 * for each call. A configuration write is never answered, so writeFirmwareConfig records what it
 * sent in m_written and reads it back; saveConfigToFlash repeats that read-back and saves only
 * when nothing differs, or when nothing was written through this controller.
 */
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

// The base link is opened with the ZELTA port and packet magic; typeName comes from the family
// table.
ZELTA::ZELTA(const DeviceIdentity& identity) : KRVController(identity, kPort, protocol::kPacketMagic)
{
    typeName = boardFamily().typeName.toStdString();
}

void ZELTA::discoverDevices(QList<DeviceRecord>& records, QString& errorText,
                            const std::function<bool()>& stopRequested)
{
    // Scans every adapter on the ZELTA port; records and errorText are filled by that shared
    // routine.
    discoverOnEveryAdapter(kPort, listenForQuietWindow, records, errorText, stopRequested);
}

Outcome ZELTA::autoAssignIp()
{
    // A refusal returns before any packet is sent.
    if (!UserDialogs::confirm(
            UserDialogs::Question::AutoAssign, nullptr, QString(),
            QStringLiteral("Are you sure you want to change the IP address of all ZELTA devices on the network?")))
        return Outcome::of(Outcome::Kind::Declined, QStringLiteral("declined: no address was sent"));
    const bool sent = broadcastOnEveryAdapter(kPort, [](quint32 adapterAddress) {
        // Every board on the adapter's network takes a.b.c.95, whatever the mask.
        const quint32 newAddress = ipv4::fromOctets(ipv4::octet(adapterAddress, 0), ipv4::octet(adapterAddress, 1),
                                                    ipv4::octet(adapterAddress, 2), 95);
        return ipassign::request(protocol::kPacketMagic, newAddress);
    });
    // A false result is reported as having no adapter to send through.
    if (!sent) {
        UserDialogs::critical(nullptr, QString(), kNoAdapterText, UserDialogs::Ok);
        return Outcome::of(Outcome::Kind::BadInput, kNoAdapterText);
    }
    const QString text = QStringLiteral("Please Cycle Power on the unit for the new IP Address to take effect");
    UserDialogs::information(nullptr, QString(), text, UserDialogs::Ok);
    // Broadcast: no board answers it.
    return Outcome::of(Outcome::Kind::Unconfirmed, text);
}

Outcome ZELTA::verifyFlash()
{
    return Outcome::of(Outcome::Kind::Unsupported); // the ZELTA boot loader cannot read its flash back
}

namespace {

constexpr int kAfterEndPauseMs = 250;

const QString kProgrammingCancelled = QStringLiteral("Programming Cancelled");

} // namespace

Outcome ZELTA::programFlash()
{
    // When programming must not start, the refusal outcome is returned unchanged.
    if (const std::optional<Outcome> refused = FlashDownload::refuseToProgram())
        return *refused;
    const FirmwareImage& image = FirmwareImage::instance();

    // The same version word feeds the model checks (such as 0x313 and 0x345) and the success text.
    const quint32 version = image::versionWord(image.revision());
    QString refusal;
    const std::optional<quint32> cpuType = checkImageFitsBoard(image.firmwareModel(), image.isKcnc(), version, refusal);
    if (!cpuType)
        return Outcome::of(Outcome::Kind::BadInput, refusal);

    // The wait cursor stays up for the whole download, including any dialogs shown below.
    const WaitCursor waitCursor;
    FlashDownload download(*this, m_link);
    const FlashDownload::Result result = download.run(*cpuType, image.dateCode(), version);
    // A stopped download shows no dialog here.
    if (result.result == WaitResult::Stopped)
        return FlashDownload::unfinished(result, QString()); // the front end that asked tells the user
    if (result.result == WaitResult::Success) {
        Clock::instance().sleepMs(kAfterEndPauseMs);
        // The version is printed in hex without a prefix: word 0x346 appears as "346".
        return download.programmed(result,
                                   QStringLiteral("SUCCESS: Firmware Programming Complete. Version: %1 dcode: %2")
                                       .arg(QString::number(version, 16))
                                       .arg(image.dateCode()));
    }
    QString text;
    if (result.result == WaitResult::ErrorReply) {
        text = QString::fromStdString(errorMessage(int(result.errorCode)));
        UserDialogs::critical(nullptr, QString(), text);
    } else if (result.endTimedOut) {
        text = QStringLiteral("The controller did not confirm the end of the download. Program it again.");
        UserDialogs::critical(nullptr, QString(), text);
    } else {
        text = QStringLiteral("No Response from Device. Please try again");
    }
    // The failure keeps its own kind and text; a 3 s presence probe contributes only the mode and
    // firmware it sees, so the caller learns what state the board was left in.
    Outcome outcome = FlashDownload::unfinished(result, text);
    const Outcome presence = checkPresence(3000);
    outcome.after.mode = presence.after.mode;
    outcome.after.firmware = presence.after.firmware;
    return outcome;
}

std::optional<quint32> ZELTA::checkImageFitsBoard(const QString& firmwareModel, bool kcnc, quint32 version,
                                                  QString& refusal)
{
    const QString boardModel = QString::fromStdString(hardware);
    // KorvaneCNC images name the one board they are built for (an A554 takes the A566 build); PIC32 images
    // leave that to the board's boot loader.
    if (kcnc && firmwareModel != boardModel && !(firmwareModel == u"A566" && boardModel == u"A554")) {
        refusal = QStringLiteral("This KorvaneCNC firmware is for a %1, and this controller is a %2.")
                      .arg(firmwareModel, boardModel);
        UserDialogs::critical(nullptr, kProgrammingCancelled, refusal);
        return std::nullopt;
    }
    // A firmware model with no known CPU-type code stops programming before the model-pair checks.
    const std::optional<quint32> cpuType = zeltaCpuType(firmwareModel);
    if (!cpuType) {
        refusal = QStringLiteral("ERROR: Undefined CPU Type");
        UserDialogs::critical(nullptr, kProgrammingCancelled, refusal);
        return std::nullopt;
    }
    // An A410 image on an A414 board needs at least 0x313: 0x312 is refused, 0x313 goes on.
    if (firmwareModel == u"A410" && boardModel == u"A414" && version < 0x313) {
        refusal = QStringLiteral("ERROR: Only firmware version 3.13 (or greater) is valid for this device");
        UserDialogs::critical(nullptr, kProgrammingCancelled, refusal);
        return std::nullopt;
    }
    // The bound is inclusive, so version word 0x345 itself triggers the warning, yet the cpu type
    // is still returned.
    if (firmwareModel == u"A410" && boardModel == u"A410" && version <= 0x345) {
        // A warning only: the board recovers from the error mode with a power cycle.
        UserDialogs::tell(UserDialogs::Question::OutdatedFirmware, UserDialogs::Kind::Critical, nullptr,
                          QStringLiteral("Outdated Firmware Detected"),
                          QStringLiteral("ERROR: Programming firmware versions 3.45 or earlier may cause the ZELTA "
                                         "to enter error mode.\n\nIf this happens, a power cycle will allow the "
                                         "ZELTA to recover from the error and enter back into bootloader mode"));
    }
    return cpuType;
}

Outcome ZELTA::loadFirmwareFile(std::string path)
{
    return loadImageFile(
        *this, path, QString::fromStdString(hardware),
        {QStringLiteral("The File does not appear to be a vaild ZELTA firmware\nPlease try again."), true});
}

BootLoaderOperations ZELTA::bootLoader()
{
    // Each call builds a new helper over the same link, so it keeps no state between boot loader
    // actions.
    return BootLoaderOperations(*this, m_link);
}

Outcome ZELTA::programFpga(quint32 targetCode, std::string path)
{
    return bootLoader().programFpga(targetCode, path);
}

Outcome ZELTA::rebootDevice()
{
    return bootLoader().rebootDevice();
}

Outcome ZELTA::switchToLoader()
{
    return bootLoader().switchToLoader();
}

Outcome ZELTA::enableEcatLoopback(int port)
{
    // The debug terminal passes the port it talks to; a value no UDP port can have is not sent anywhere.
    if (port <= 0 || port > 0xFFFF)
        return Outcome::of(Outcome::Kind::BadInput);
    // Sent to the given port instead of the link's own, then an acknowledgement of the loopback
    // command is awaited for up to 2 s.
    m_link.sendTo(bootloader::loopbackRequest(m_link.magic()), quint16(port));
    return acknowledgementOutcome(awaitAcknowledgement(m_link, bootloader::kLoopbackCommand, 2000));
}

bool ZELTA::identifyFirmwareImage()
{
    return identifyLoadedImage(*this, image::kZeltaTags);
}

Outcome ZELTA::saveConfigToFlash()
{
    const WaitCursor waitCursor;
    // Saving what the board holds is what the user asked for; after a download through this window, only
    // once the board is seen to hold what was downloaded, so that no success is told for settings it lacks.
    const QStringList notHeld = checkWrittenConfigHeld(QStringLiteral("Nothing was saved to flash."));
    // The names of the settings the board lacks are joined into the outcome text; no save request
    // is sent.
    if (!notHeld.isEmpty())
        return Outcome::of(Outcome::Kind::Differs, notHeld.join(QStringLiteral(", ")));
    m_link.send(fwconfig::saveRequest(m_link.magic()));
    // The save is acknowledged, unlike a write; it is awaited for up to 1 s.
    const Reply reply = awaitAcknowledgement(m_link, fwconfig::kSaveCommand, 1000);
    if (reply.result == WaitResult::Success) {
        const QString text = QStringLiteral("SUCCESS: ZELTA System Configuration Saved in Flash memory");
        UserDialogs::information(nullptr, QString(), text);
        return Outcome::done(text);
    }
    if (reply.result == WaitResult::ErrorReply) {
        const QString text = QString::fromStdString(errorMessage(int(reply.value)));
        UserDialogs::critical(nullptr, QString(), text);
        // The error reply's value serves both as the text lookup code and as the outcome's code.
        return Outcome::of(Outcome::Kind::Refused, text, int(reply.value));
    }
    // A missing answer is returned without a dialog.
    return Outcome::of(Outcome::Kind::NoAnswer, QStringLiteral("No Response from Device. Please try again"));
}

Outcome ZELTA::checkPresence(int timeoutMs)
{
    return checkPresenceByIdentify(timeoutMs);
}

std::string ZELTA::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Zelta, code);
}

Outcome ZELTA::requestFirmwareConfig()
{
    m_link.send(fwconfig::readRequest(m_link.magic()));
    const std::optional<fwconfig::Config> config = fwconfig::receiveReadReply(m_link);
    if (!config) // silent: the panel stays disabled until a configuration arrives
        return Outcome::of(Outcome::Kind::NoAnswer, QStringLiteral("the board sent no configuration"));
    // The options byte is turned into variables for this board's model, so the panel shows only
    // the options the model offers.
    emit firmwareConfigReceived(config->pins, systemOptionVariables(hardware, config->options));
    return Outcome::done();
}

// The write is never answered: the configuration is read back, and a board that does not hold what was
// written (it refused part of it, or the write was lost) is named setting by setting.
Outcome ZELTA::writeFirmwareConfig(const QList<WORD>& inputPins, const QList<bool>& values)
{
    // Order matters: pack, warn without stopping, send, record, then read back; m_written is set
    // before the read-back so that a later save checks again even when this check fails.
    const quint8 options = systemOptionsByte(hardware, values);
    warnAboutSystemOptionConflicts(hardware, options);
    m_link.send(fwconfig::writeMessage(m_link.magic(), inputPins, options));
    // At most fkconfig's pin count of words are kept, matching what the comparison names.
    m_written = WrittenConfig{inputPins.mid(0, fwconfig::kPinCount), options};
    const QStringList notHeld = checkWrittenConfigHeld(QStringLiteral("Nothing was saved to flash: check the "
                                                                      "settings and press Download again."));
    if (!notHeld.isEmpty())
        return Outcome::of(Outcome::Kind::Differs, notHeld.join(QStringLiteral(", ")));
    return Outcome::done();
}

QStringList ZELTA::checkWrittenConfigHeld(const QString& consequence)
{
    // Nothing written through this controller means nothing to compare, so a save proceeds
    // directly.
    if (!m_written)
        return {};
    m_link.send(fwconfig::readRequest(m_link.magic()));
    const std::optional<fwconfig::Config> held = fwconfig::receiveReadReply(m_link);
    // With no answer, an empty pin list and the complement of the written byte make every pin and
    // every model option differ: written 0x05 is compared against 0xFA.
    const QStringList notHeld =
        held ? settingsNotHeld(hardware, m_written->pins, m_written->options, held->pins, held->options)
             : settingsNotHeld(hardware, m_written->pins, m_written->options, {}, quint8(~m_written->options));
    if (notHeld.isEmpty())
        return {};
    // The two texts tell a board that holds other settings apart from one that did not answer.
    const QString text =
        held ? QStringLiteral("WARNING: The board does not hold these settings after the download:\n%1\n%2")
                   .arg(notHeld.join(QStringLiteral(", ")), consequence)
             : QStringLiteral("WARNING: The board did not answer when its configuration was read back, so it is "
                              "not known whether it holds these settings:\n%1\n%2")
                   .arg(notHeld.join(QStringLiteral(", ")), consequence);
    UserDialogs::warning(nullptr, QString(), text);
    return notHeld;
}

// A ZELTA board has no separate mask or gateway setting.
Outcome ZELTA::setIpMask(DWORD /*mask*/)
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome ZELTA::setGateway(DWORD /*gateway*/)
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome ZELTA::requestNetworkConfig()
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome ZELTA::setIpAddress(std::string newIp)
{
    return assignBoardAddress(*this, m_link, newIp, QStringLiteral("ZELTA Error Detected"));
}

Outcome ZELTA::broadcastIpAddress(std::string newIp)
{
    // Broadcasts on the ZELTA port only; setIpOfAllDevices calls it after the gateways.
    return broadcastAddressAssignment(kPort, newIp);
}

std::optional<quint16> ZELTA::loadedImageVersion() const
{
    const FirmwareImage& image = FirmwareImage::instance();
    // Without a loaded image there is no version to report.
    if (!image.isLoaded())
        return std::nullopt;
    // The version word is cut to its low 16 bits.
    return quint16(image::versionWord(image.revision()));
}

} // namespace krv
