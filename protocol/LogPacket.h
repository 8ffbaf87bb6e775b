#pragma once

#include "protocol/Protocol.h"

// The debug log stream. A terminal asks a board to send its log to the terminal's socket, and repeats the
// request while it listens; the board answers with log datagrams (no acknowledgement):
//
//   request  BB 21 43 AA | F9 90 00 00 | 55 CC AA FF
//   log      <8 header bytes, not examined> | 05 00 | 'b' 'o' 'o' 't' '\n'
//
// A terminal reads at most 212 bytes of a log datagram and takes it only when it is longer than 14 bytes and
// its length field is at most 200.
namespace krv::debuglog {

constexpr quint32 kRequestCommand = 0x90F9;
constexpr quint32 kRequestKey = 0xFFAACC55;
constexpr int kRequestSize = 12;
constexpr int kKeyOffset = 8;

constexpr int kHeaderSize = 8;
constexpr int kLengthOffset = 8;
constexpr int kTextOffset = 10;
constexpr int kMaxTextLength = 200;
constexpr int kReceiveSize = 212;
constexpr int kShortestAccepted = 15;

inline QByteArray request(quint32 magic = protocol::kPacketMagic)
{
    return protocol::PacketWriter(kRequestSize, magic, kRequestCommand).putWord(kKeyOffset, kRequestKey).bytes();
}

// A log datagram carrying `text`, whose length field tells the truth unless `lengthField` says otherwise. A
// short text is followed by zeros up to the 15 bytes a terminal takes at least, as the boards send it.
inline QByteArray datagram(const QByteArray& text, int lengthField = -1)
{
    const int length = lengthField < 0 ? int(text.size()) : lengthField;
    return protocol::PacketWriter(qMax(kTextOffset + int(text.size()), kShortestAccepted))
        .putHalf(kLengthOffset, quint16(length))
        .putBytes(kTextOffset, text)
        .bytes();
}

} // namespace krv::debuglog
