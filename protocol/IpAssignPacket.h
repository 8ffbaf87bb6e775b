#pragma once

#include "protocol/Protocol.h"

// A board takes a new IPv4 address from one command; it applies it after a power cycle.
//
//   request  BB 21 43 AA | CC 90 00 00 | 55 CC AA FF | C0 A8 01 5F | 00 x 16          (32 bytes)
//            = "take 192.168.1.95"
//   reply    BB 21 43 AA | CC 90 00 40 | 00 00 00 00                                 (12 bytes)
namespace krv::ipassign {

constexpr quint32 kCommand = 0x90CC;
constexpr quint32 kKey = 0xFFAACC55; // guards against a stray datagram renumbering a board
constexpr int kRequestSize = 32;
constexpr int kKeyOffset = 8;
constexpr int kAddressOffset = 12; // network byte order

inline QByteArray request(quint32 magic, quint32 newAddress)
{
    return protocol::PacketWriter(kRequestSize, magic, kCommand)
        .putWord(kKeyOffset, kKey)
        .putNetworkWord(kAddressOffset, newAddress)
        .bytes();
}

} // namespace krv::ipassign
