#pragma once

#include "protocol/Protocol.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The numbers the boards' firmware and boot loaders answer to, written out here from the boards' own command
// tables instead of being taken from the program's protocol headers. The simulated boards decide with these:
// which command a datagram is, which key unlocks it, which port they listen on, which processor code and
// FPGA target they take, what "still busy" looks like. A wrong number in the program then shows as a board
// that does not understand it, instead of being shared by both sides of the test.
namespace krv::sim::board {

constexpr quint32 kMagic = 0xAA4321BB;
constexpr quint32 kSuccessMark = 0x40000000;
constexpr quint32 kErrorMark = 0x60000000;

constexpr quint16 kBoardPort = 62095;   // ZELTA family and other boards
constexpr quint16 kGatewayPort = 62100; // MERIDIANIX gateway

// Command codes.
constexpr quint32 kIdentify = 0x9091;
constexpr quint32 kFlashStart = 0x9094;
constexpr quint32 kFlashBlock = 0x9097;
constexpr quint32 kFlashEnd = 0x9099;
constexpr quint32 kReadFlash = 0x909C;
constexpr quint32 kReboot = 0x90A4;
constexpr quint32 kSwitchToLoader = 0x90A9;
constexpr quint32 kFpgaStart = 0x90AE;
constexpr quint32 kFpgaData = 0x90B8;
constexpr quint32 kFpgaFinish = 0x90C2;
constexpr quint32 kSetAddress = 0x90CC;
constexpr quint32 kConfigSave = 0x90E5;
constexpr quint32 kConfigRead = 0x90E7;
constexpr quint32 kConfigWrite = 0x90E9;
constexpr quint32 kLogRequest = 0x90F9;
constexpr quint32 kGatewaySetAddress = 0x9112;
constexpr quint32 kGatewayReadNetwork = 0x9117;
constexpr quint32 kGatewayWriteDevice = 0x911C;
constexpr quint32 kGatewayReadDevice = 0x9121;
constexpr quint32 kEcatLoopback = 0xB1AA;

// Words a request must carry before a board acts on it.
constexpr quint32 kRebootKey = 0xABCDEF99;
constexpr quint32 kAddressKey = 0xFFAACC55; // set address
constexpr quint32 kLogKey = 0xFFAACC55;     // log request

// FPGA programming: the target codes a boot loader knows (the first one is told no file size), and the
// status words of its finish reply.
constexpr quint32 kFpgaSlowTarget = 0x5AD10123;
constexpr quint32 kFpgaSlowSizedTarget = 0x00390786;
constexpr quint32 kFpgaFastTarget = 0x5AC35AC3;
constexpr quint32 kFpgaDone = 0;
constexpr quint32 kFpgaBusy = 256;

constexpr bool knownFpgaTarget(quint32 target)
{
    return target == kFpgaFastTarget || target == kFpgaSlowTarget || target == kFpgaSlowSizedTarget;
}

// The processor code a gateway's boot loader takes in a flash start.
constexpr quint32 kGatewayCpuType = 0x3C5EAABB;

// The processor code a ZELTA boot loader takes in a flash start, by the board's hardware model; the A554
// runs the A566 build. Nothing for boards whose boot loader takes any code.
constexpr std::optional<quint32> zeltaCpuType(quint16 model)
{
    switch (model) {
    case 0xA410:
        return 0x5AC35AC3;
    case 0xA411:
    case 0xA412:
        return 0x5AD10032;
    case 0xA417:
        return 0x5AB2AABB;
    case 0xA5C5:
        return 0x5B64AABB;
    case 0xC110:
        return 0x4C18AABB;
    case 0xC130:
        return 0x4C2AAABB;
    case 0xC150:
        return 0x4C3EAABB;
    case 0xA566:
    case 0xA554:
        return 0x5B17AABB;
    case 0xA667:
        return 0x5B39AABB;
    case 0xA463:
        return 0x5AA6AABB;
    case 0xD201:
        return 0x6D0EAABB;
    case 0xA4E4:
        return 0x5A9CAABB;
    default:
        return std::nullopt;
    }
}

// The 12-byte replies without payload: the command with the success mark and a value, or with the error
// mark and the error code.
inline QByteArray acknowledgement(quint32 command, quint32 value = 0)
{
    return protocol::PacketWriter(12, kMagic, command | kSuccessMark).putWord(8, value).bytes();
}

inline QByteArray errorReply(quint32 command, quint32 error)
{
    return protocol::PacketWriter(12, kMagic, command | kErrorMark).putWord(8, error).bytes();
}

} // namespace krv::sim::board
