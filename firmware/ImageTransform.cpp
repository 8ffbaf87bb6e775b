/*
 * Implements the byte scrambling with nibble rotations, and the checksum over the restored words.
 */
#include "firmware/ImageTransform.h"

#include <QtEndian>

namespace krv::image {

namespace {

quint8 rotateNibbleLeft(quint8 nibble)
{
    // The rotation stays inside four bits; for example, 0x8 rotated left becomes 0x1.
    return quint8(((nibble << 1) | (nibble >> 3)) & 0x0F);
}

quint8 rotateNibbleRight(quint8 nibble)
{
    return quint8(((nibble >> 1) | (nibble << 3)) & 0x0F);
}

} // namespace

quint8 restoreByte(quint8 stored)
{
    if (stored == 0x00)
        return 0xFF;
    if (stored == 0xFF)
        return 0x00;
    return quint8((rotateNibbleLeft(stored >> 4) << 4) | rotateNibbleRight(stored & 0x0F));
}

quint8 storeByte(quint8 restored)
{
    if (restored == 0x00)
        return 0xFF;
    if (restored == 0xFF)
        return 0x00;
    return quint8((rotateNibbleRight(restored >> 4) << 4) | rotateNibbleLeft(restored & 0x0F));
}

void restoreBytes(std::span<quint8> bytes)
{
    for (quint8& byte : bytes)
        byte = restoreByte(byte);
}

void storeBytes(std::span<quint8> bytes)
{
    for (quint8& byte : bytes)
        byte = storeByte(byte);
}

quint32 checksum(QByteArrayView restored)
{
    const qsizetype words = restored.size() / 2;
    quint32 sum = 0;
    for (qsizetype i = 0; i < words; ++i)
        sum += ~quint32(qFromLittleEndian<quint16>(restored.data() + 2 * i));
    // With no words the loop would leave ~0, so 0 is returned explicitly.
    return words == 0 ? 0 : ~sum;
}

} // namespace krv::image
