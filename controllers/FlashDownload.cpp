/*
 * Runs the flash download of the loaded image and turns its result into an Outcome. A driver calls
 * refuseToProgram first and then run. run sends a start command, the image in blocks and an end
 * command, each through exchange and awaited before the next, and records in a Result how far it
 * got. The driver then passes that Result to programmed when the end was acknowledged, or to
 * unfinished otherwise.
 */
#include "controllers/FlashDownload.h"

#include "comm/KRVController.h"
#include "controllers/ReplyWaits.h"
#include "firmware/FirmwareImage.h"
#include "protocol/FlashPacket.h"
#include "seams/Clock.h"
#include "seams/UserDialogs.h"

#include <array>

namespace krv {

namespace {

// Reply waits, in milliseconds, for the start command, each block and the end command.
constexpr int kStartTimeoutMs = 1000;
constexpr int kBlockTimeoutMs = 2000;
constexpr int kEndTimeoutMs = 2000;
constexpr int kAfterBlockPauseMs = 10; // the boot loader writes each block before it takes the next

} // namespace

FlashDownload::FlashDownload(KRVController& controller, BoardLink& link) : m_controller(controller), m_link(link) {}

Reply FlashDownload::exchange(const QByteArray& request, quint32 command, int timeoutMs)
{
    // Whatever already waits (a late duplicate of the previous block's acknowledgement) was sent before
    // this block and cannot be its answer.
    if (command == flash::kBlockCommand)
        m_link.drain();
    m_link.send(request);
    if (command == flash::kBlockCommand)
        Clock::instance().sleepMs(kAfterBlockPauseMs);
    // Block waits stop (the board then stays in its boot loader with part of the image). The start and end
    // commands' short waits do not: between the end command and its answer, whether the board took the
    // image as a whole would be left unnamed.
    return awaitAcknowledgement(m_link, command, timeoutMs, Silence::Tell, command == flash::kBlockCommand);
}

std::optional<Outcome> FlashDownload::refuseToProgram()
{
    if (!FirmwareImage::instance().isLoaded()) {
        const QString text = QStringLiteral("No File Loaded yet!!");
        UserDialogs::warning(nullptr, QString(), text);
        return Outcome::of(Outcome::Kind::BadInput, text);
    }
    if (!UserDialogs::confirm(UserDialogs::Question::PowerWarning, nullptr, QString(),
                              QStringLiteral("WARNING:\nMake Sure Power is not interrupted during programming.\n"
                                             "Do you want to continue?")))
        return Outcome::of(Outcome::Kind::Declined, QStringLiteral("declined: programming not started"));
    return std::nullopt;
}

// The kind follows the wait: ErrorReply becomes Refused carrying the board's code, Stopped stays
// Stopped, and any other result, timeouts included, is NoAnswer.
Outcome FlashDownload::unfinished(const Result& result, const QString& message)
{
    Outcome outcome;
    switch (result.result) {
    case WaitResult::ErrorReply:
        outcome = Outcome::of(Outcome::Kind::Refused, message, int(result.errorCode));
        break;
    case WaitResult::Stopped:
        outcome = Outcome::of(Outcome::Kind::Stopped, message);
        break;
    default:
        outcome = Outcome::of(Outcome::Kind::NoAnswer, message);
        break;
    }
    outcome.blocksDone = result.blocksDone;
    outcome.blocksTotal = result.blocksTotal;
    // Refused at the start, the board's flash was not touched.
    outcome.after.image = result.started ? BoardState::Image::Partial : BoardState::Image::Unknown;
    return outcome;
}

// The mode starts as BootLoader, where a finished download leaves the board. An accepted reboot
// replaces the whole state with the reboot's, and the presence check then overrides it whenever it
// learns a mode. The image is marked Complete last, so neither step can overwrite that.
Outcome FlashDownload::programmed(const Result& result, const QString& successText)
{
    UserDialogs::information(nullptr, QString(), successText);
    Outcome outcome = Outcome::done(successText);
    outcome.blocksDone = outcome.blocksTotal = result.blocksTotal;
    outcome.after.mode = BoardState::Mode::BootLoader;
    if (UserDialogs::confirm(UserDialogs::Question::RebootOffer, nullptr, QString(),
                             QStringLiteral("Reboot now to launch the new firmware?")))
        outcome.after = m_controller.rebootDevice().after;
    const Outcome presence = m_controller.checkPresence(1000);
    if (presence.after.mode != BoardState::Mode::Unknown)
        outcome.after = presence.after;
    outcome.after.image = BoardState::Image::Complete;
    return outcome;
}

FlashDownload::Result FlashDownload::run(quint32 cpuType, quint32 dateCode, quint32 versionWord)
{
    const FirmwareImage& image = FirmwareImage::instance();
    Result result;
    // Rounded-up division: 600 words in 256-word blocks gives (600 + 255) / 256 = 3 blocks, the
    // last holding 88 words.
    result.blocksTotal = int((image.wordCount() + flash::kWordsPerBlock - 1) / flash::kWordsPerBlock);
    Reply reply =
        exchange(flash::start(m_link.magic(), cpuType, quint32(image.wordCount()), image.checksum(), dateCode),
                 flash::kStartCommand, kStartTimeoutMs);
    // errorCode follows reply.value after every exchange, and unfinished reads it as the board's
    // code only for an ErrorReply.
    result.result = reply.result;
    result.errorCode = reply.value;
    if (reply.result != WaitResult::Success)
        return result;
    result.started = true;

    // Example: a 1024-byte image gives a range of 1024 / 512 + 2 = 4. Its 512 words go in two
    // blocks, so the values run 1, 2, 3, and then 4 after the end command.
    emit m_controller.progressRangeChanged(int(image.length() / 512 + 2));
    emit m_controller.progressPulse();
    emit m_controller.progressValueChanged(1);

    // Reused for every block; only the first count words are sent, so a short last block carries
    // no stale words.
    std::array<quint16, flash::kWordsPerBlock> words{};
    // Blocks are numbered from 1, so blocksDone equals the number of the last acknowledged block.
    quint32 blockNumber = 1;
    for (qsizetype first = 0; first < image.wordCount(); first += flash::kWordsPerBlock, ++blockNumber) {
        // Checked before each block, so a stop takes effect between blocks and the board keeps a
        // partial image.
        if (m_link.stopRequested()) {
            result.result = WaitResult::Stopped;
            return result;
        }
        const qsizetype count = std::min<qsizetype>(flash::kWordsPerBlock, image.wordCount() - first);
        for (qsizetype i = 0; i < count; ++i)
            words[size_t(i)] = image.word(first + i);
        reply = exchange(flash::block(m_link.magic(), blockNumber, std::span(words.data(), size_t(count))),
                         flash::kBlockCommand, kBlockTimeoutMs);
        result.result = reply.result;
        result.errorCode = reply.value;
        if (reply.result != WaitResult::Success)
            return result;
        result.blocksDone = int(blockNumber);
        emit m_controller.progressValueChanged(int(blockNumber + 1));
    }

    reply = exchange(flash::end(m_link.magic(), versionWord), flash::kEndCommand, kEndTimeoutMs);
    result.result = reply.result;
    result.errorCode = reply.value;
    // Emitted whatever the end reply was. It always equals the range set above, since bytes / 512
    // and words / 256 give the same count for 16-bit words.
    emit m_controller.progressValueChanged(int(image.wordCount() / flash::kWordsPerBlock + 2));
    // Only a timeout of the end command is flagged. Every block was taken by then, so the driver
    // can tell this case from a failure earlier in the download.
    result.endTimedOut = reply.result == WaitResult::TimedOut;
    return result;
}

} // namespace krv
