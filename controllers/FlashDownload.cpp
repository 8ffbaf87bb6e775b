#include "controllers/FlashDownload.h"

#include "comm/BoardLink.h"
#include "comm/KRVController.h"
#include "firmware/FirmwareImage.h"
#include "protocol/FlashPacket.h"
#include "seams/Clock.h"
#include "seams/UserDialogs.h"

#include <array>

namespace krv {

namespace {

constexpr int kStartTimeoutMs = 1000;
constexpr int kBlockTimeoutMs = 2000;
constexpr int kEndTimeoutMs = 2000;
constexpr int kAfterBlockPauseMs = 10; // the boot loader writes each block before it takes the next

} // namespace

FlashDownload::FlashDownload(KRVController& controller, BoardLink& link) : m_controller(controller), m_link(link) {}

int FlashDownload::exchange(const QByteArray& request, quint32 command, int timeoutMs, quint32& value)
{
    // Whatever already waits (a late duplicate of the previous block's acknowledgement) was sent before
    // this block and cannot be its answer.
    if (command == flash::kBlockCommand)
        m_link.drain();
    m_link.send(request);
    if (command == flash::kBlockCommand)
        Clock::instance().sleepMs(kAfterBlockPauseMs);
    return m_link.waitForAck(command, timeoutMs, value, false);
}

bool FlashDownload::readyToProgram()
{
    if (!FirmwareImage::instance().isLoaded()) {
        UserDialogs::warning(nullptr, QString(), QStringLiteral("No File Loaded yet!!"));
        return false;
    }
    return UserDialogs::confirm(nullptr, QString(),
                                QStringLiteral("WARNING:\nMake Sure Power is not interrupted during programming.\n"
                                               "Do you want to continue?"));
}

FlashDownload::Result FlashDownload::run(quint32 cpuType, quint32 dateCode, quint32 versionWord)
{
    const FirmwareImage& image = FirmwareImage::instance();
    Result result;
    result.outcome =
        exchange(flash::start(m_link.magic(), cpuType, quint32(image.wordCount()), image.checksum(), dateCode),
                 flash::kStartCommand, kStartTimeoutMs, result.errorCode);
    if (result.outcome != KRVController::Success)
        return result;

    emit m_controller.progressRangeChanged(int(image.length() / 512 + 2));
    emit m_controller.progressPulse();
    emit m_controller.progressValueChanged(1);

    std::array<quint16, flash::kWordsPerBlock> words{};
    quint32 blockNumber = 1;
    for (qsizetype first = 0; first < image.wordCount(); first += flash::kWordsPerBlock, ++blockNumber) {
        if (m_link.stopRequested()) {
            // Never Success: a caller that does not look at `stopped` must not take a cut download as done.
            result.outcome = KRVController::TimedOut;
            result.stopped = true;
            return result;
        }
        const qsizetype count = std::min<qsizetype>(flash::kWordsPerBlock, image.wordCount() - first);
        for (qsizetype i = 0; i < count; ++i)
            words[size_t(i)] = image.word(first + i);
        result.outcome = exchange(flash::block(m_link.magic(), blockNumber, std::span(words.data(), size_t(count))),
                                  flash::kBlockCommand, kBlockTimeoutMs, result.errorCode);
        if (result.outcome != KRVController::Success)
            return result;
        emit m_controller.progressValueChanged(int(blockNumber + 1));
    }

    result.outcome =
        exchange(flash::end(m_link.magic(), versionWord), flash::kEndCommand, kEndTimeoutMs, result.errorCode);
    emit m_controller.progressValueChanged(int(image.wordCount() / flash::kWordsPerBlock + 2));
    result.endTimedOut = result.outcome == KRVController::TimedOut;
    return result;
}

} // namespace krv
