#pragma once

#include "protocol/Protocol.h"

#include <QtGlobal>

#include <array>
#include <span>

// The gateway's boot loader reads its flash back in blocks of up to 256 words, so that the program can
// compare them with the image it sent:
//
//   request  BB 21 43 AA | 9C 90 00 00 | 00 01 00 00 | 00 01 00 00 | 00 x 16            (32 bytes)
//            = 256 words from word 256
//   reply    BB 21 43 AA | 9C 90 00 40 | 00 00 00 00 | 00 01 00 00 | w256 w257 ... w511  (528 bytes)
//            = 256 words delivered
// or an error reply. The reply does not repeat which word it starts at.
namespace krv::readflash {

constexpr quint32 kCommand = 0x909C;

constexpr int kRequestSize = 32;
constexpr int kFirstWordOffset = 8;
constexpr int kWantedWordsOffset = 12;

constexpr int kMaxWords = 256;
constexpr int kReplySize = 528;
constexpr int kDeliveredWordsOffset = 12;
constexpr int kWordsOffset = 16;

inline QByteArray request(quint32 magic, quint32 firstWord, quint32 wantedWords = kMaxWords)
{
    return protocol::PacketWriter(kRequestSize, magic, kCommand)
        .putWord(kFirstWordOffset, firstWord)
        .putWord(kWantedWordsOffset, wantedWords)
        .bytes();
}

// The board's reply (the simulator's side): `announced` in the count field, then `words` (at most 256 fit).
inline QByteArray reply(quint32 magic, quint32 announced, std::span<const quint16> words)
{
    protocol::PacketWriter writer(kReplySize, magic, protocol::successCode(kCommand));
    writer.putWord(kDeliveredWordsOffset, announced);
    for (size_t i = 0; i < words.size() && i < size_t(kMaxWords); ++i)
        writer.putHalf(kWordsOffset + 2 * int(i), words[i]);
    return writer.bytes();
}

// How many words of a reply can be compared: the count it announces, but never more than the 256 a reply
// has room for, nor more than the datagram actually carries.
inline int comparableWords(const protocol::PacketView& reply)
{
    const int carried = qMax(0, (reply.size() - kWordsOffset) / 2);
    return int(qMin<quint32>(reply.word(kDeliveredWordsOffset), quint32(qMin(carried, kMaxWords))));
}

} // namespace krv::readflash
