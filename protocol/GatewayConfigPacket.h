#pragma once

#include "protocol/Protocol.h"

#include <optional>

// The gateway's network settings (mask, gateway address) and its device configuration block, of which the
// program uses only the gateway mode byte. Addresses travel in network byte order.
//
//   set      BB 21 43 AA | 12 91 00 00 | 01 00 00 00 | FF FF FF 00 | 00 x 16      (32 bytes)
//            = mask 255.255.255.0 (selector 0: gateway address)
//   reply    BB 21 43 AA | 12 91 00 40 | 00 00 00 00                              (12 bytes)
//   write    BB 21 43 AA | 1C 91 00 00 | 00 ... | 01 at 72 | 00 x 7               (80 bytes)
//            = gateway mode on; answered like set
//   read     BB 21 43 AA | 17 91 00 00 | 00 00 00 00                              (12 bytes)
//   reply    BB 21 43 AA | 17 91 00 40 | FF FF FF 00 | C0 A8 01 01 | 00 x 16      (32 bytes)
//            = mask 255.255.255.0, gateway 192.168.1.1
//   read     BB 21 43 AA | 21 91 00 00 | 00 00 00 00                              (12 bytes)
//   reply    BB 21 43 AA | 21 91 00 40 | ... | mode at 72 | ...                   (80 bytes)
namespace krv::gwconfig {

constexpr quint32 kSetAddressCommand = 0x9112;
constexpr quint32 kWriteDeviceCommand = 0x911C;
constexpr quint32 kReadNetworkCommand = 0x9117;
constexpr quint32 kReadDeviceCommand = 0x9121;

constexpr int kSetAddressSize = 32;
constexpr int kSelectorOffset = 8;
constexpr int kAddressOffset = 12;
constexpr quint32 kSelectMask = 1;
constexpr quint32 kSelectGateway = 0;

constexpr int kDeviceBlockSize = 80; // write request and read reply
constexpr int kGatewayModeOffset = 72;

constexpr int kReadRequestSize = 12;
constexpr int kNetworkReplySize = 32;
constexpr int kMaskOffset = 8;
constexpr int kGatewayOffset = 12;

inline QByteArray setAddressRequest(quint32 magic, quint32 selector, quint32 networkOrderAddress)
{
    return protocol::PacketWriter(kSetAddressSize, magic, kSetAddressCommand)
        .putWord(kSelectorOffset, selector)
        .putNetworkWord(kAddressOffset, networkOrderAddress)
        .bytes();
}

inline QByteArray writeDeviceRequest(quint32 magic, quint8 gatewayMode)
{
    return protocol::PacketWriter(kDeviceBlockSize, magic, kWriteDeviceCommand)
        .putByte(kGatewayModeOffset, gatewayMode)
        .bytes();
}

inline QByteArray readRequest(quint32 magic, quint32 command)
{
    return protocol::PacketWriter(kReadRequestSize, magic, command).bytes();
}

// The board's replies to the two reads (the simulator's side).
inline QByteArray networkReply(quint32 magic, quint32 mask, quint32 gateway)
{
    return protocol::PacketWriter(kNetworkReplySize, magic, protocol::successCode(kReadNetworkCommand))
        .putNetworkWord(kMaskOffset, mask)
        .putNetworkWord(kGatewayOffset, gateway)
        .bytes();
}

inline QByteArray deviceReply(quint32 magic, quint8 gatewayMode)
{
    return protocol::PacketWriter(kDeviceBlockSize, magic, protocol::successCode(kReadDeviceCommand))
        .putByte(kGatewayModeOffset, gatewayMode)
        .bytes();
}

} // namespace krv::gwconfig
