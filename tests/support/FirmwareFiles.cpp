/*
 * Builds firmware image files in memory. Texts are laid into a filler payload, the payload is
 * turned into its stored form with image::storeBytes, and a 160-byte header of 0xA5 goes in front;
 * writeFile then puts the bytes on disk.
 */
#include "support/FirmwareFiles.h"

#include "firmware/ImageTransform.h"

#include <QFile>
#include <QTemporaryDir>

namespace krv::test {

QByteArray tagged(const char* tag, const char* text)
{
    return QByteArray(tag) + QByteArray(text) + '\0';
}

QByteArray restoredPayload(int size, const Texts& texts, char filler)
{
    QByteArray payload(size, filler);
    // Later texts overwrite earlier ones where they overlap. A text that runs past the end grows
    // the array, and left() cuts it back: size 8 with 5 bytes at offset 6 gives 11 bytes, trimmed
    // to 8.
    for (const auto& [offset, bytes] : texts)
        payload.replace(offset, bytes.size(), bytes);
    return payload.left(size);
}

QByteArray storedForm(QByteArray bytes)
{
    // The bytes are taken by value, so the in-place transform changes this copy and not the
    // caller's array.
    image::storeBytes(std::span(reinterpret_cast<quint8*>(bytes.data()), size_t(bytes.size())));
    return bytes;
}

QByteArray restoredForm(QByteArray bytes)
{
    image::restoreBytes(std::span(reinterpret_cast<quint8*>(bytes.data()), size_t(bytes.size())));
    return bytes;
}

QByteArray imageFile(const QByteArray& restored)
{
    return QByteArray(160, '\xA5') + storedForm(restored);
}

QByteArray zeltaImageFile(int fileSize, const char* model, const char* revision, bool kcnc)
{
    // Tag and revision follow each other with no separator: model "A1" and revision "R2" give
    // "PIC32++A1R2" and a NUL.
    const QByteArray modelTag = QByteArray(kcnc ? "KCNC++" : "PIC32++") + model;
    const Texts texts{{0x40, tagged(modelTag.constData(), revision)}, {0x80, tagged("DCO_HP+A461", "Mar 5 2025")}};
    // fileSize includes the 160-byte header, so the payload is that much shorter.
    return imageFile(restoredPayload(fileSize - 160, texts));
}

QByteArray gatewayImageFile(int fileSize, const char* revision, const Texts& texts)
{
    // The caller's texts come after the defaults, so they can overwrite the model or time stamp
    // texts.
    const Texts all =
        Texts{{0x40, tagged("PIC32++F932", revision)}, {0x80, tagged("DCO_HP+F932", "Jan 1 2026")}} + texts;
    return imageFile(restoredPayload(fileSize - 160, all));
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& contents)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

} // namespace krv::test
