/*
 * Drives the MERIDIANIX gateway through its board link: discovery and address broadcast on the
 * gateway port, presence and restart through shared helpers, flash programming and verification,
 * and the gateway's network and mode settings. Most commands send a request built with the link's
 * magic, await the matching reply or acknowledgement, then turn it into an Outcome and tell the
 * user. programFlash runs a FlashDownload and, once that succeeds, calls verifyFlash, which reads
 * the flash back block by block and compares it with the FirmwareImage singleton. Programming is
 * reported complete only when that comparison finds no difference.
 */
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


namespace krv {

namespace {

// The gateway's boot loader takes images built for this one processor only.
constexpr quint32 kGatewayCpuType = 0x3C5EAABB;
// Pause between a finished download and the first verification read.
constexpr int kAfterEndPauseMs = 250;
// Each settings write waits one second for its acknowledgement.
constexpr int kConfigAckMs = 1000;
// Replies that announce no words make no progress; after this many in a row the board counts as silent.
constexpr int kEmptyReadLimit = 3;

const QString kNoResponseText = QStringLiteral("No Response from Device. Please try again");

} // namespace

MERIDIANIX::MERIDIANIX(const DeviceIdentity& identity) : KRVController(identity, kPort, protocol::kPacketMagic)
{
    typeName = boardFamily().typeName.toStdString();
}

void MERIDIANIX::discoverDevices(QList<DeviceRecord>& records, QString& errorText,
                           const std::function<bool()>& stopRequested)
{
    // Listens with listenForCountdown on every adapter; the results and any error text are written
    // into the caller's references.
    discoverOnEveryAdapter(kPort, listenForCountdown, records, errorText, stopRequested);
}

Outcome MERIDIANIX::broadcastIpAddress(std::string newIp)
{
    return broadcastAddressAssignment(kPort, newIp);
}

Outcome MERIDIANIX::checkPresence(int timeoutMs)
{
    // Here the argument is a time-out in milliseconds, passed on to the identify-based check.
    return checkPresenceByIdentify(timeoutMs);
}

Outcome MERIDIANIX::enableEcatLoopback(int /*port*/)
{
    m_link.send(bootloader::loopbackRequest(m_link.magic()));
    // The loopback request gets a 2 s acknowledgement wait, which itself warns of a refusal or a
    // silence.
    return acknowledgementOutcome(awaitAcknowledgement(m_link, bootloader::kLoopbackCommand, 2000));
}

std::string MERIDIANIX::errorMessage(int code)
{
    return deviceErrorMessage(ErrorDialect::Meridianix, code);
}

Outcome MERIDIANIX::setIpAddress(std::string newIp)
{
    return assignBoardAddress(*this, m_link, newIp, QStringLiteral("MERIDIANIX Error Detected"));
}

Outcome MERIDIANIX::programFlash()
{
    // FlashDownload decides first whether programming may start; its refusal is returned as it
    // stands.
    if (const std::optional<Outcome> refused = FlashDownload::refuseToProgram())
        return *refused;
    const FirmwareImage& image = FirmwareImage::instance();
    // The image's revision becomes the version word the download writes.
    const quint32 version = image::hexVersionWord(image.revision());
    // An image loaded through another board names that board's processor, which this boot loader lacks.
    if (!boardFamily().models.contains(image.firmwareModel())) {
        const QString text = QStringLiteral("ERROR: Undefined CPU Type");
        UserDialogs::critical(nullptr, QStringLiteral("Programming Cancelled"), text);
        return Outcome::of(Outcome::Kind::BadInput, text);
    }

    const WaitCursor waitCursor;
    // The gateway's boot loader has no use for a date code.
    FlashDownload download(*this, m_link);
    // Processor type, a zero date code, then the version word.
    const FlashDownload::Result result = download.run(kGatewayCpuType, 0, version);
    if (result.result == WaitResult::Stopped)
        return FlashDownload::unfinished(result, QString()); // the front end that asked tells the user
    if (result.result != WaitResult::Success) {
        QString text = kNoResponseText;
        // Only an error reply gets its own dialog here, with the board's message for the code; a
        // silence keeps kNoResponseText without a dialog.
        if (result.result == WaitResult::ErrorReply) {
            text = QString::fromStdString(errorMessage(int(result.errorCode)));
            UserDialogs::critical(nullptr, QString(), text);
        }
        // After a failed download, a 3 s presence check finds out what the board now runs; its
        // mode and firmware replace those in the outcome, so the caller sees the board's present
        // state.
        Outcome outcome = FlashDownload::unfinished(result, text);
        const Outcome presence = checkPresence(3000);
        outcome.after.mode = presence.after.mode;
        outcome.after.firmware = presence.after.firmware;
        return outcome;
    }
    Clock::instance().sleepMs(kAfterEndPauseMs);
    // The download alone is not taken as success: the flash must read back equal to the image.
    Outcome verified = verifyFlash();
    if (!verified) {
        // The verification has told the user why; the flash does not hold the image.
        verified.after.image = BoardState::Image::Partial;
        return verified;
    }
    // Reached only when every word matched.
    return download.programmed(result, QStringLiteral("SUCCESS: Firmware Programming Complete"));
}

Outcome MERIDIANIX::verifyFlash()
{
    const FirmwareImage& image = FirmwareImage::instance();
    // Without a loaded image there is nothing to compare with, so nothing is sent.
    if (!image.isLoaded()) {
        const QString text = QStringLiteral("A valid firmware file must be loaded");
        UserDialogs::critical(nullptr, QString(), text);
        return Outcome::of(Outcome::Kind::BadInput, text);
    }
    const WaitCursor waitCursor;
    const qsizetype words = image.wordCount();
    emit progressValueChanged(0);
    // One progress step per read of up to kMaxWords words, plus one; were kMaxWords 256, 1000
    // words would give 3 + 1 = 4 steps.
    emit progressRangeChanged(int(words / readflash::kMaxWords + 1));

    // next advances only by the words a reply actually delivered, so after a short reply the next
    // request starts where that reply stopped.
    qsizetype next = 0; // the next image word to compare
    int blocks = 0;
    int emptyInARow = 0;
    // The user may read on past a difference, but a flash that differs from the image is not verified: no
    // success is claimed for it, whatever the answers were.
    bool differed = false;
    QString firstDifference;
    // Every end reports how many replies were counted, against the same total as the progress
    // range.
    auto ended = [&blocks, &words](Outcome::Kind kind, const QString& text) {
        Outcome outcome = Outcome::of(kind, text);
        outcome.blocksDone = blocks;
        outcome.blocksTotal = int(words / readflash::kMaxWords + 1);
        return outcome;
    };
    while (next < words) {
        if (m_link.stopRequested())
            return ended(Outcome::Kind::Stopped, QString()); // not verified
        // Whatever already waits (a duplicated or late reply to an earlier read, of this verification or of
        // one that was stopped) was sent before this request and must not be compared with this block.
        m_link.drain();
        // The request names the word offset to read from, so each read asks for the words not yet
        // compared.
        m_link.send(readflash::request(m_link.magic(), quint32(next)));
        const Reply reply = m_link.await(readflash::kCommand, readflash::replyRule());
        if (reply.result == WaitResult::Stopped)
            return ended(Outcome::Kind::Stopped, QString());
        if (reply.result == WaitResult::ErrorReply) {
            const QString text = QStringLiteral("Error Receiving Data. Please try again");
            UserDialogs::critical(nullptr, QString(), text);
            Outcome outcome = ended(Outcome::Kind::Refused, text);
            outcome.boardCode = int(reply.value);
            return outcome;
        }
        if (reply.result == WaitResult::TimedOut) {
            UserDialogs::warning(nullptr, QString(), kNoResponseText);
            return ended(Outcome::Kind::NoAnswer, kNoResponseText);
        }
        // Every successful reply counts as a block, even one that delivers no words.
        ++blocks;
        const protocol::PacketView view(reply.bytes);
        const int delivered = readflash::comparableWords(view);
        // A board that keeps delivering nothing would be asked for the same block for ever.
        emptyInARow = delivered == 0 ? emptyInARow + 1 : 0;
        // Three empty replies in a row (0, 0, 0 words) end the verification as if the board were
        // silent; any nonempty reply resets the count.
        if (emptyInARow >= kEmptyReadLimit) {
            UserDialogs::warning(nullptr, QString(), kNoResponseText);
            return ended(Outcome::Kind::NoAnswer, kNoResponseText);
        }
        // Words past the image's end are ignored: with 3 image words left and 8 delivered, only 3
        // are compared and next stops at words.
        for (int k = 0; k < delivered && next < words; ++k, ++next) {
            // Each word is a 16-bit half read at kWordsOffset plus two bytes per word.
            const quint16 got = view.half(readflash::kWordsOffset + 2 * k);
            const quint16 expected = image.word(next);
            if (got == expected)
                continue;
            // The offset and both values appear in hexadecimal.
            const QString difference = QStringLiteral("ERROR: Verification Failed at 0x%1. (Got %2, Expected %3)")
                                           .arg(QString::number(next, 16), QString::number(got, 16),
                                                QString::number(expected, 16));
            // Only the first difference is kept for the final outcome when the user reads on.
            if (!differed)
                firstDifference = difference;
            differed = true;
            // No ends the verification at once with this difference; Yes goes on comparing, but
            // the result stays Differs.
            if (UserDialogs::ask(UserDialogs::Question::ContinueVerify, UserDialogs::Kind::Warning, nullptr, QString(),
                                 difference + QStringLiteral("\nDo you want to coninue verification?"),
                                 UserDialogs::Buttons(UserDialogs::Yes) | UserDialogs::No) == UserDialogs::No)
                return ended(Outcome::Kind::Differs, difference);
        }
        // Progress follows the count of replies, not of words.
        emit progressValueChanged(blocks);
    }
    // Done needs every word to match; otherwise the first difference is reported.
    return differed ? ended(Outcome::Kind::Differs, firstDifference) : ended(Outcome::Kind::Done, QString());
}

Outcome MERIDIANIX::loadFirmwareFile(std::string path)
{
    // The controller's hardware name and this family's invalid-file message go to the shared
    // loader.
    return loadImageFile(
        *this, path, QString::fromStdString(hardware),
        {QStringLiteral("The File does not appear to be a vaild MERIDIANIX firmware\nPlease try again."), false});
}

bool MERIDIANIX::identifyFirmwareImage()
{
    // The loaded image is checked against the MERIDIANIX tags.
    return identifyLoadedImage(*this, image::kMeridianixTags);
}

Outcome MERIDIANIX::programFpga(quint32 /*targetCode*/, std::string /*path*/)
{
    // Nothing is sent; the call is Unsupported.
    return Outcome::of(Outcome::Kind::Unsupported);
}

Outcome MERIDIANIX::saveConfigToFlash()
{
    return Outcome::of(Outcome::Kind::Unsupported);
}

// Restarting works as on a ZELTA board, on the gateway's port; the presence checks are the gateway's.
BootLoaderOperations MERIDIANIX::bootLoader()
{
    return BootLoaderOperations(*this, m_link);
}

Outcome MERIDIANIX::rebootDevice()
{
    return bootLoader().rebootDevice();
}

Outcome MERIDIANIX::switchToLoader()
{
    return bootLoader().switchToLoader();
}

Outcome MERIDIANIX::setIpMask(DWORD mask)
{
    // Selector kSelectMask picks the mask among the gateway's addresses.
    return setNetworkAddress(gwconfig::kSelectMask, mask,
                             QStringLiteral("Error IP Mask was not set. Make sure the network is stable"));
}

Outcome MERIDIANIX::setGateway(DWORD gateway)
{
    return setNetworkAddress(gwconfig::kSelectGateway, gateway,
                             QStringLiteral("Error Gateway IP was not set. Make sure the network is stable"));
}

Outcome MERIDIANIX::setNetworkAddress(quint32 selector, DWORD address, const QString& failureText)
{
    // The address goes out in one request with its selector; the wait is quiet, so only
    // confirmSetting warns of a silence.
    m_link.send(gwconfig::setAddressRequest(m_link.magic(), selector, address));
    // Quiet: a silent board gets the one warning below, not the wait's own as well.
    return confirmSetting(awaitAcknowledgement(m_link, gwconfig::kSetAddressCommand, kConfigAckMs, Silence::Quiet),
                          QStringLiteral("Operation Complete"), QStringLiteral("Boot Loader"), failureText);
}

Outcome MERIDIANIX::confirmSetting(const Reply& reply, const QString& doneText, const QString& failureTitle,
                                   const QString& failureText)
{
    if (reply.result == WaitResult::Success) {
        UserDialogs::information(nullptr, QString(), doneText);
        return Outcome::done(doneText);
    }
    // A refusal was already shown by the wait; this second warning names the setting that failed.
    UserDialogs::warning(nullptr, failureTitle, failureText);
    Outcome outcome = acknowledgementOutcome(reply);
    // The outcome's kind and code come from the reply, but its message is the setting's own
    // failure text.
    outcome.message = failureText;
    return outcome;
}

// The gateway keeps one device option, the gateway mode: the first of `values`. It has no pins.
Outcome MERIDIANIX::writeFirmwareConfig(const QList<WORD>& /*inputPins*/, const QList<bool>& values)
{
    // An empty values list sends 0, as does false; true sends 1.
    m_link.send(gwconfig::writeDeviceRequest(m_link.magic(), values.value(0, false) ? 1 : 0));
    return confirmSetting(awaitAcknowledgement(m_link, gwconfig::kWriteDeviceCommand, kConfigAckMs, Silence::Quiet),
                          QStringLiteral("Config Saved"), QStringLiteral("Meridionix"),
                          QStringLiteral("Error: Unable to Save Config on Device"));
}

Outcome MERIDIANIX::requestNetworkConfig()
{
    m_link.send(gwconfig::readRequest(m_link.magic(), gwconfig::kReadNetworkCommand));
    const Reply reply =
        m_link.await(gwconfig::kReadNetworkCommand, gwconfig::shortReadRule(gwconfig::kNetworkReplySize));
    // Anything but a success gives NoAnswer, with no dialog.
    if (reply.result != WaitResult::Success)
        return Outcome::of(Outcome::Kind::NoAnswer, QStringLiteral("the gateway sent no network settings"));
    const protocol::PacketView view(reply.bytes);
    // Mask and gateway address are read as network words at their offsets and emitted together.
    emit nwConfigReceived(view.networkWord(gwconfig::kMaskOffset), view.networkWord(gwconfig::kGatewayOffset));
    return Outcome::done();
}

Outcome MERIDIANIX::requestFirmwareConfig()
{
    m_link.send(gwconfig::readRequest(m_link.magic(), gwconfig::kReadDeviceCommand));
    const Reply reply =
        m_link.await(gwconfig::kReadDeviceCommand, gwconfig::shortReadRule(gwconfig::kDeviceBlockSize));
    if (reply.result != WaitResult::Success)
        return Outcome::of(Outcome::Kind::NoAnswer, QStringLiteral("the gateway sent no gateway mode"));
    // Any nonzero byte means gateway mode is on.
    const bool gatewayMode = protocol::PacketView(reply.bytes).byte(gwconfig::kGatewayModeOffset) != 0;
    // No pins, and a single option.
    emit firmwareConfigReceived(
        {}, {FirmwareConfigVariable{QStringLiteral("Gateway Mode"),
                                    QStringLiteral("Enables ASI Gateway Mode on the MERIDIANIX"), gatewayMode, true}});
    return Outcome::done();
}

std::optional<quint16> MERIDIANIX::loadedImageVersion() const
{
    const FirmwareImage& image = FirmwareImage::instance();
    if (!image.isLoaded())
        return std::nullopt;
    // The version word is narrowed to 16 bits; nothing is returned when no image is loaded.
    return quint16(image::hexVersionWord(image.revision()));
}

} // namespace krv
