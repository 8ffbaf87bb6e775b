/*
 * Plays the boot loader's side of a flash download. handle() sends start, block and end requests
 * to their own checks, and every failure goes through reject(), which builds the error reply and
 * drops any download under way. start() records the announced word count and checksum and expects
 * block 1 next. Each block must carry the next number and may not push the total past the
 * announced count. end() accepts only the exact count with a matching checksum, and only then
 * replaces the flash and its version word. read() serves words from the last accepted image and
 * changes no download state.
 */
#include "sim/SimulatedFlash.h"

#include "firmware/ImageTransform.h"
#include "protocol/FlashPacket.h"
#include "protocol/ReadFlashPacket.h"
#include "sim/BoardCodes.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace krv::sim {

namespace {

// Error codes of the boot loader.
constexpr quint32 kUnsupported = 100;
constexpr quint32 kWrongLoader = 110;
constexpr quint32 kSequenceError = 111;
constexpr quint32 kBlockOrderError = 112;
constexpr quint32 kBufferSizeError = 114;
constexpr quint32 kSizeOrChecksumError = 115;
constexpr quint32 kChecksumError = 116;
constexpr quint32 kSizeMismatch = 117;
constexpr quint32 kIncomplete = 118;

// The largest word count a start may announce: integer half of the byte figure, 1048601 words.
constexpr quint32 kLargestImageWords = 2097202 / 2;

} // namespace

QByteArray SimulatedFlash::handle(const QByteArray& request, bool bootLoaderRunning,
                                  std::optional<quint32> acceptedCpuType)
{
    // Outside the boot loader every command gets an error reply naming that command, even one the
    // switch below would ignore, and any download under way ends.
    const quint32 command = protocol::PacketView(request).code();
    if (!bootLoaderRunning)
        return reject(command, kUnsupported); // the firmware does not program its own flash
    switch (command) {
    case board::kFlashStart:
        return start(request, acceptedCpuType);
    case board::kFlashBlock:
        return block(request);
    case board::kFlashEnd:
        return end(request);
    // Any other command gets an empty array, which means no reply, and a download under way is
    // left as it was.
    default:
        return {};
    }
}

QByteArray SimulatedFlash::reject(quint32 command, quint32 error)
{
    m_started = false; // any error aborts the download; the next one starts afresh
    return board::errorReply(command, error);
}

QByteArray SimulatedFlash::start(const QByteArray& request, std::optional<quint32> acceptedCpuType)
{
    const protocol::PacketView view(request);
    // The size is checked before any field of the request is read.
    if (view.size() < flash::kStartSize)
        return reject(board::kFlashStart, kBufferSizeError);
    // With no accepted CPU type given, the processor code in the request is not looked at.
    if (acceptedCpuType && view.word(flash::kStartCpuTypeOffset) != *acceptedCpuType)
        return reject(board::kFlashStart, kWrongLoader);
    const quint32 words = view.word(flash::kStartWordCountOffset);
    // A count of 0 or above 1048601 is refused: 1048602 words gives the size-or-checksum error and
    // leaves no download started.
    if (words == 0 || words > kLargestImageWords)
        return reject(board::kFlashStart, kSizeOrChecksumError);
    m_started = true;
    m_announcedWords = words;
    m_announcedChecksum = view.word(flash::kStartChecksumOffset);
    // Block numbers start again at 1 and any earlier partial download is discarded, so a second
    // start restarts from scratch.
    m_nextBlock = 1;
    m_download.clear();
    return board::acknowledgement(board::kFlashStart);
}

QByteArray SimulatedFlash::block(const QByteArray& request)
{
    const protocol::PacketView view(request);
    if (!m_started)
        return reject(board::kFlashBlock, kSequenceError);
    if (view.size() < flash::kBlockSize)
        return reject(board::kFlashBlock, kBufferSizeError);
    // Blocks must come in order with no gaps or repeats: after blocks 1 and 2 only block 3 is
    // taken, and a resent block 2 aborts the download.
    if (view.word(flash::kBlockNumberOffset) != m_nextBlock)
        return reject(board::kFlashBlock, kBlockOrderError);
    const quint32 valid = view.word(flash::kBlockValidWordsOffset);
    // Between 1 and a full block of words must be valid; only that many words of the block are
    // kept and the rest of its payload is ignored.
    if (valid == 0 || valid > quint32(flash::kWordsPerBlock))
        return reject(board::kFlashBlock, kBufferSizeError);
    // Words already held plus this block: with 1000 announced and 990 held, a block of 11 valid
    // words is refused, while one of 10 fills the image exactly.
    if (quint32(m_download.size() / 2) + valid > m_announcedWords)
        return reject(board::kFlashBlock, kSizeMismatch);
    m_download.append(view.bytes(flash::kBlockWordsOffset, int(valid) * 2));
    ++m_nextBlock;
    return board::acknowledgement(board::kFlashBlock);
}

QByteArray SimulatedFlash::end(const QByteArray& request)
{
    if (!m_started)
        return reject(board::kFlashEnd, kSequenceError);
    // An end that comes before all announced words have arrived is refused, and like every
    // rejection it forces a new start.
    if (quint32(m_download.size() / 2) != m_announcedWords)
        return reject(board::kFlashEnd, kIncomplete);
    // The checksum is taken over a restored copy, while the flash keeps the bytes in the stored
    // form they arrived in.
    std::vector<quint8> restored(m_download.cbegin(), m_download.cend());
    image::restoreBytes(restored);
    const QByteArrayView restoredView(reinterpret_cast<const char*>(restored.data()), qsizetype(restored.size()));
    if (image::checksum(restoredView) != m_announcedChecksum)
        return reject(board::kFlashEnd, kChecksumError);
    // Only a complete download with a matching checksum replaces the flash and version; a rejected
    // one leaves the previous image in place.
    m_started = false;
    m_flash = m_download;
    m_version = protocol::PacketView(request).word(flash::kEndVersionOffset);
    return board::acknowledgement(board::kFlashEnd);
}

QByteArray SimulatedFlash::read(const QByteArray& request, std::optional<quint32> announcedWords) const
{
    const protocol::PacketView view(request);
    if (view.size() < readflash::kRequestSize)
        return board::errorReply(board::kReadFlash, kBufferSizeError);
    const quint64 first = view.word(readflash::kFirstWordOffset);
    const quint64 flashWords = quint64(m_flash.size() / 2);
    // A first word at or past the end leaves nothing available, so no word outside the flash is
    // read: with 100 words held, first 98 and 10 wanted gives 2 words.
    const quint64 available = first < flashWords ? flashWords - first : 0;
    const quint64 count =
        std::min<quint64>({view.word(readflash::kWantedWordsOffset), quint64(readflash::kMaxWords), available});
    std::vector<quint16> words(count);
    for (quint64 i = 0; i < count; ++i)
        words[i] = qFromLittleEndian<quint16>(m_flash.constData() + 2 * (first + i));
    // When announcedWords is given, the count field says that value whatever was carried;
    // otherwise it states the delivered count.
    return readflash::reply(board::kMagic, announcedWords.value_or(quint32(count)), words);
}

void SimulatedFlash::setWord(qsizetype index, quint16 value)
{
    // Indices outside the flash are ignored, so the flash never grows here.
    if (index < 0 || index >= m_flash.size() / 2)
        return;
    qToLittleEndian(value, m_flash.data() + 2 * index);
}

} // namespace krv::sim
