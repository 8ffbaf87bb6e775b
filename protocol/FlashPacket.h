#pragma once

#include "protocol/Protocol.h"

#include <span>

// Flash programming through a board's boot loader: a start command announces the image, acknowledged blocks
// of 256 words carry it, an end command closes the download with the firmware's version word.
//
//   start  BB 21 43 AA | 94 90 00 00 | C3 5A C3 5A | 02 02 00 00 | <checksum> | <date code> | 0 x 8  (32 bytes)
//          = CPU type of an A410, 514 words
//   block  BB 21 43 AA | 97 90 00 00 | 03 00 00 00 | 02 00 00 00 | w0 w1 FF FF ... FF FF     (528 bytes)
//          = block 3 with 2 valid words
//   end    BB 21 43 AA | 99 90 00 00 | 13 03 00 00                                          (12 bytes)
//          = version 3.13
// Each is answered with a 12-byte acknowledgement or an error reply.
namespace krv::flash {

constexpr quint32 kStartCommand = 0x9094;
constexpr quint32 kBlockCommand = 0x9097;
constexpr quint32 kEndCommand = 0x9099;

constexpr int kStartSize = 32;
constexpr int kStartCpuTypeOffset = 8;
constexpr int kStartWordCountOffset = 12;
constexpr int kStartChecksumOffset = 16;
constexpr int kStartDateCodeOffset = 20;

constexpr int kWordsPerBlock = 256;
constexpr int kBlockSize = 528;
constexpr int kBlockNumberOffset = 8; // from 1
constexpr int kBlockValidWordsOffset = 12;
constexpr int kBlockWordsOffset = 16;
constexpr quint16 kUnusedWord = 0xFFFF;

constexpr int kEndSize = 12;
constexpr int kEndVersionOffset = 8;

inline QByteArray start(quint32 magic, quint32 cpuType, quint32 wordCount, quint32 checksum, quint32 dateCode)
{
    return protocol::PacketWriter(kStartSize, magic, kStartCommand)
        .putWord(kStartCpuTypeOffset, cpuType)
        .putWord(kStartWordCountOffset, wordCount)
        .putWord(kStartChecksumOffset, checksum)
        .putWord(kStartDateCodeOffset, dateCode)
        .bytes();
}

// A block of up to 256 words; the places after them carry 0xFFFF.
inline QByteArray block(quint32 magic, quint32 number, std::span<const quint16> words)
{
    protocol::PacketWriter writer(kBlockSize, magic, kBlockCommand);
    writer.putWord(kBlockNumberOffset, number).putWord(kBlockValidWordsOffset, quint32(words.size()));
    for (int i = 0; i < kWordsPerBlock; ++i)
        writer.putHalf(kBlockWordsOffset + 2 * i, size_t(i) < words.size() ? words[size_t(i)] : kUnusedWord);
    return writer.bytes();
}

inline QByteArray end(quint32 magic, quint32 versionWord)
{
    return protocol::PacketWriter(kEndSize, magic, kEndCommand).putWord(kEndVersionOffset, versionWord).bytes();
}

} // namespace krv::flash
