#pragma once

#include "protocol/DeviceRecord.h"
#include "protocol/Protocol.h"

#include <array>

// Discovery and presence share one command. The request is broadcast (discovery) or sent to one board
// (presence); each board answers with its identity:
//
//   request  BB 21 43 AA | 91 90 00 00 | 00 00 00 00                          (12 bytes)
//   reply    BB 21 43 AA | 91 90 00 40 | C0 A8 01 14 | 02 07 10 A4 | ....
//            | 05 01 23 01 | 02 4B 52 01 01 14 | AA 55                       (32 bytes)
//   = board 192.168.1.20, model A410, firmware 7.02, FPGA 0123, boot loader 1.05, boot loader running.
namespace krv::identify {

constexpr quint32 kCommand = 0x9091;
constexpr int kRequestSize = 12;
constexpr int kReplySize = 32;

// Reply fields, by offset.
constexpr int kAddressOffset = 8;    // board address, network byte order
constexpr int kModelWordOffset = 12; // model << 16 | firmware major << 8 | firmware minor
constexpr int kSpareOffset = 16;     // not interpreted
constexpr int kFpgaWordOffset = 20;  // FPGA version << 16 | boot loader major << 8 | boot loader minor
constexpr int kMacOffset = 24;       // six bytes, first byte first
constexpr int kModeOffset = 30;      // AA 55 while the boot loader runs
constexpr quint8 kBootLoaderMark0 = 0xAA;
constexpr quint8 kBootLoaderMark1 = 0x55;

struct Reply
{
    quint32 magic = protocol::kPacketMagic;
    quint32 address = 0; // network byte order
    quint16 model = 0;
    quint16 firmwareVersion = 0; // major << 8 | minor
    quint32 spare = 0;
    quint16 fpgaVersion = 0;
    quint16 bootLoaderVersion = 0; // major << 8 | minor
    std::array<quint8, 6> mac{};
    std::array<quint8, 2> modeMark{}; // {AA, 55} in the boot loader

    bool bootLoaderRunning() const { return modeMark[0] == kBootLoaderMark0 && modeMark[1] == kBootLoaderMark1; }
};

QByteArray request(quint32 magic = protocol::kPacketMagic);
QByteArray encode(const Reply& reply);
// Reads the fields of a reply datagram; fields beyond the received bytes read as zero.
Reply decode(const protocol::PacketView& datagram);

// The device record of a reply received through the adapter `adapterIp`.
DeviceRecord toRecord(const Reply& reply, const std::string& adapterIp);

// "%X.%02X" of a major << 8 | minor version, as the table shows versions.
std::string versionText(quint16 version);
// "%04X" of a model or FPGA number.
std::string hex4(quint16 value);

} // namespace krv::identify
