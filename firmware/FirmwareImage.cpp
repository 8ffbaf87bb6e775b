/*
 * Loads one firmware file into a buffer that is allocated once and shared through instance(), then
 * converts it between stored and restored form. readFile() leaves the bytes restored, identify()
 * searches them for texts, and store() converts them back, so identify() has to run between
 * readFile() and store(). Every later readFile() overwrites the same buffer in place.
 */
#include "firmware/FirmwareImage.h"

#include "firmware/FirmwareStamp.h"
#include "firmware/ImageTransform.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace krv {

namespace {

// Reads at most `limit` bytes: enough to tell every size the checks accept from one that is too large,
// without holding an arbitrarily large file in memory.
QByteArray readAtMost(QFile& file, qsizetype limit)
{
    // QFile::read may return fewer bytes than asked for, so the loop keeps reading until it
    // reaches the limit or gets an empty chunk at end of file or on a read error.
    QByteArray data;
    while (data.size() < limit) {
        const QByteArray chunk = file.read(limit - data.size());
        if (chunk.isEmpty())
            break;
        data.append(chunk);
    }
    return data;
}

// Only the ASCII space is stripped, not tabs; a text made only of spaces becomes empty.
QString trimmedSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

// The buffer is zero-filled here and never resized, so every pointer into it stays valid for the
// program's lifetime.
FirmwareImage::FirmwareImage() : m_buffer(size_t(image::kBufferSize), 0) {}

FirmwareImage& FirmwareImage::instance()
{
    static FirmwareImage loaded;
    return loaded;
}

FirmwareImage::ReadResult FirmwareImage::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::OpenFailed;

    // Clearing comes after the open, so OpenFailed keeps the old image, while every later return
    // leaves nothing loaded.
    clear();
    const QByteArray data = readAtMost(file, image::kBufferSize);
    const qsizetype size = data.size();
    if (size == 0)
        return ReadResult::NoData;
    // The read stops at kBufferSize bytes, so any larger file arrives as exactly kBufferSize bytes
    // and lands here.
    if (size >= image::kBufferSize)
        return ReadResult::TooLarge;
    if (size % 4 != 0)
        return ReadResult::Misaligned;
    // Sizes are multiples of 4 by now, so a file of 4 to 160 bytes has an empty payload.
    if (size <= image::kHeaderSize)
        return ReadResult::NoData;

    // For example, a 1024-byte file copies 864 payload bytes to buffer[0, 864), zeroes [864, 1024)
    // and sets the length to 1024. The largest accepted size is 2097200, so payload plus tail
    // never runs past the buffer.
    const qsizetype payload = size - image::kHeaderSize;
    std::memcpy(m_buffer.data(), data.constData() + image::kHeaderSize, size_t(payload));
    // The image counts 160 bytes past the payload. They take the buffer's initial content at every load:
    // left as they were, they would carry the tail of an earlier file, and the same file would program
    // different flash contents depending on what was loaded before it.
    std::fill(m_buffer.begin() + payload, m_buffer.begin() + size, quint8(0));
    m_length = size;

    // The zero tail is restored too and becomes 0xFF, the same as restored erased flash.
    image::restoreBytes(std::span(m_buffer.data(), size_t(m_length)));
    m_checksum = image::checksum(bytes());
    return ReadResult::Read;
}

bool FirmwareImage::identify(const image::TagSet& tags)
{
    m_revision.clear();
    m_timeStamp.clear();
    m_firmwareModel.clear();
    m_kcnc = false;

    // Only even offsets are searched, so a tag that starts at an odd offset is never found. If
    // only one of the two texts is found, it stays set even though the result is false.
    for (qsizetype offset = 0; offset + 2 <= m_length; offset += 2) {
        if (m_revision.isEmpty()) {
            for (const image::ModelTag& model : tags.modelTags) {
                // The first tag of the set that matches at this offset wins, and later offsets are
                // not searched for a model again.
                if (tagAt(offset, model.tag)) {
                    m_revision = textAfter(offset, model.tag);
                    m_firmwareModel =
                        QString::fromLatin1(model.firmwareModel.data(), qsizetype(model.firmwareModel.size()));
                    m_kcnc = model.kcnc;
                    break;
                }
            }
        }
        if (m_timeStamp.isEmpty() && tagAt(offset, tags.timeStampTag))
            m_timeStamp = trimmedSpaces(textAfter(offset, tags.timeStampTag));
        if (!m_revision.isEmpty() && !m_timeStamp.isEmpty())
            return true;
    }
    return false;
}

void FirmwareImage::store()
{
    // The whole length is converted, tail included, so after a restored load it is zero again.
    image::storeBytes(std::span(m_buffer.data(), size_t(m_length)));
}

void FirmwareImage::clear()
{
    m_length = 0;
    m_checksum = 0;
    m_revision.clear();
    m_timeStamp.clear();
    m_firmwareModel.clear();
    m_kcnc = false;
}

QByteArrayView FirmwareImage::bytes() const
{
    // The view points into the shared buffer, so a later readFile() changes what it shows.
    return QByteArrayView(m_buffer.data(), m_length);
}

quint16 FirmwareImage::word(qsizetype index) const
{
    if (index < 0 || index >= wordCount())
        return 0;
    return qFromLittleEndian<quint16>(m_buffer.data() + 2 * index);
}

quint32 FirmwareImage::dateCode() const
{
    return image::dateCode(m_timeStamp);
}

bool FirmwareImage::tagAt(qsizetype offset, std::string_view tag) const
{
    const qsizetype size = qsizetype(tag.size());
    // Writing the bound as offset <= m_length - size avoids adding offset and size together. An
    // empty tag never matches.
    return size > 0 && offset >= 0 && offset <= m_length - size &&
           std::memcmp(m_buffer.data() + offset, tag.data(), tag.size()) == 0;
}

QString FirmwareImage::textAfter(qsizetype offset, std::string_view tag) const
{
    // Callers pass only offsets where tagAt() matched, so begin is never past end. A tag that ends
    // at the image's end gives an empty text.
    const quint8* begin = m_buffer.data() + offset + qsizetype(tag.size());
    const quint8* end = m_buffer.data() + m_length;
    const quint8* zero = std::find(begin, end, quint8(0));
    // Latin-1 maps each byte to exactly one character.
    return QString::fromLatin1(reinterpret_cast<const char*>(begin), zero - begin);
}

} // namespace krv
