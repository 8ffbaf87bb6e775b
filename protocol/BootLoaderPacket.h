#pragma once

#include "protocol/Protocol.h"

// Commands that change what a board runs, and the EtherCAT loopback request. Each is answered by a 12-byte
// acknowledgement; the board then restarts (switch, reboot) and stays silent until it is up again:
//
//   switch    BB 21 43 AA | A9 90 00 00 | 00 00 00 00        reply  BB 21 43 AA | A9 90 00 40 | 00 00 00 00
//   reboot    BB 21 43 AA | A4 90 00 00 | 99 EF CD AB        reply  BB 21 43 AA | A4 90 00 40 | 00 00 00 00
//   loopback  BB 21 43 AA | AA B1 00 00 | 00 00 00 00        reply  BB 21 43 AA | AA B1 00 40 | 00 00 00 00
namespace krv::bootloader {

constexpr quint32 kSwitchCommand = 0x90A9;
constexpr quint32 kRebootCommand = 0x90A4;
constexpr quint32 kLoopbackCommand = 0xB1AA;
constexpr quint32 kRebootKey = 0xABCDEF99; // a board restarts only when the request carries it
constexpr int kRequestSize = 12;
constexpr int kArgumentOffset = 8;

inline QByteArray request(quint32 magic, quint32 command, quint32 argument = 0)
{
    return protocol::PacketWriter(kRequestSize, magic, command).putWord(kArgumentOffset, argument).bytes();
}

inline QByteArray switchRequest(quint32 magic)
{
    return request(magic, kSwitchCommand);
}

inline QByteArray rebootRequest(quint32 magic)
{
    return request(magic, kRebootCommand, kRebootKey);
}

inline QByteArray loopbackRequest(quint32 magic)
{
    return request(magic, kLoopbackCommand);
}

} // namespace krv::bootloader
