#pragma once

#include "firmware/FirmwareTags.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace krv {

namespace image {

// An image file is a 160-byte header that nothing reads, then the payload in stored form. The loaded image
// counts the whole file size: the payload at the start of the buffer and 160 bytes past it, which the boot
// loaders receive too (as zero in stored form, 0xFF restored).
//
//   file    | header (160) | payload (size - 160)         |
//   image                  | payload (size - 160) | 160 x 0 |   length = file size
inline constexpr qsizetype kHeaderSize = 160;
inline constexpr qsizetype kBufferSize = 2097202;          // the image buffer, allocated once
inline constexpr qsizetype kMaxFileSize = kBufferSize - 2; // largest size below the buffer that is a multiple of 4

} // namespace image

// The firmware image the user loaded: one per application (instance()), shared by every controller, so an
// image stays loaded when another board is selected and Program Flash sends it to whichever board that is.
//
// Loading is done by the drivers in steps, because they report between them: readFile() (size checks,
// payload copy, restore, checksum), identify() with the driver's tags, then store() to bring the bytes back
// into the stored form that programming sends. clear() unloads. After a successful load:
//   - length() bytes (the file size, always a multiple of 4) are in bytes(), in stored form; word(i) reads
//     the i-th of wordCount() little-endian 16-bit words, as the programming blocks carry them;
//   - checksum() is the checksum of the restored bytes, as the start of programming announces it;
//   - revision(), timeStamp(), firmwareModel() and isKcnc() come from the tags; dateCode() is the date code of
//     the time stamp; image::versionWord(revision()) and image::hexVersionWord(revision()) give the version
//     word for the ZELTA and the gateway boot loader (controllers/FirmwareStamp.h).
// Length 0 means no image is loaded. Nothing here shows a message or emits a signal.
class FirmwareImage
{
public:
    enum class ReadResult {
        Read,       // the payload is in the buffer, restored, with its checksum; not yet identified
        OpenFailed, // the file could not be opened: nothing changed, an earlier image stays loaded
        NoData,     // empty, or no payload after the header: nothing loaded
        TooLarge,   // 2,097,202 bytes or more: nothing loaded
        Misaligned, // not a multiple of 4 bytes: nothing loaded
    };

    FirmwareImage();

    // The application's loaded image.
    static FirmwareImage& instance();

    // Opens and reads `path` (never more than the buffer can hold) and, if its size passes the checks, copies
    // the payload to the start of the buffer, sets the 160 bytes after it to their initial content (so that
    // the image depends only on this file, never on one loaded before), sets the length to the file size,
    // restores the bytes and computes the checksum. Anything but OpenFailed unloads the previous image first.
    ReadResult readFile(const QString& path);
    // Walks the even offsets of the restored image for the model tags (in the set's order) and the time-stamp
    // tag; true as soon as both texts are non-empty. Clears the texts, model and family flag first.
    bool identify(const image::TagSet& tags);
    // Brings the bytes of a restored image back into stored form.
    void store();
    // No image loaded: length, checksum, texts and family flag cleared. The buffer keeps its bytes.
    void clear();

    bool isLoaded() const { return m_length > 0; }
    qsizetype length() const { return m_length; }
    qsizetype wordCount() const { return m_length / 2; }
    QByteArrayView bytes() const;
    // Word `index` of the image, little-endian; 0 outside the image.
    quint16 word(qsizetype index) const;
    quint32 checksum() const { return m_checksum; }
    const QString& revision() const { return m_revision; }
    const QString& timeStamp() const { return m_timeStamp; }
    quint32 dateCode() const;
    const QString& firmwareModel() const { return m_firmwareModel; }
    // The family flag: the image carries a KCNC model tag (its model is then checked against the board).
    bool isKcnc() const { return m_kcnc; }

private:
    bool tagAt(qsizetype offset, std::string_view tag) const;
    // The text after a tag at `offset` up to the first zero byte or the end of the image.
    QString textAfter(qsizetype offset, std::string_view tag) const;

    std::vector<quint8> m_buffer;
    qsizetype m_length = 0;
    quint32 m_checksum = 0;
    QString m_revision;
    QString m_timeStamp;
    QString m_firmwareModel;
    bool m_kcnc = false;
};

} // namespace krv
