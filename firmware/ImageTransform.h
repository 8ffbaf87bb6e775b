#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <span>

// Firmware image files keep their payload in a stored form that the boot loaders undo themselves: every
// byte is scrambled by swapping 0x00 and 0xFF and rotating each nibble by one bit. The program restores the
// payload to look for its tags and turns it back into stored form before it is sent.
//
//   stored 0x12 -> restored 0x21 -> stored 0x12      stored 0x01 -> restored 0x08
//   stored 0x00 -> restored 0xFF                      stored 0xFF -> restored 0x00
namespace krv::image {

// Stored form to restored form: low nibble rotated right, high nibble rotated left.
quint8 restoreByte(quint8 stored);
// Restored form to stored form: low nibble rotated left, high nibble rotated right. Inverse of restoreByte.
quint8 storeByte(quint8 restored);

void restoreBytes(std::span<quint8> bytes);
void storeBytes(std::span<quint8> bytes);

// The checksum the boot loaders compare with the flash: over the restored bytes taken as size / 2
// little-endian 16-bit words w, the complement of the 32-bit sum of the words' complements, which is
// (sum of w + number of words - 1) mod 2^32; 0 for no words. An odd last byte is not counted.
quint32 checksum(QByteArrayView restored);

} // namespace krv::image
