/*
 * Builds the identify request, writes and reads the 32-byte identity reply, and turns a reply into
 * the texts of a device table row. encode and decode use the same layout: the model and firmware
 * version share one 32-bit word, as do the FPGA and boot loader versions, each with its first
 * field in the upper 16 bits. toRecord formats those fields through versionText and hex4.
 */
#include "protocol/IdentifyPacket.h"

#include "protocol/Ipv4.h"

#include <cstdio>

namespace krv::identify {

QByteArray request(quint32 magic)
{
    return protocol::PacketWriter(kRequestSize, magic, kCommand).bytes();
}

QByteArray encode(const Reply& reply)
{
    protocol::PacketWriter writer(kReplySize, reply.magic, protocol::successCode(kCommand));
    // The address is written in network byte order; model 0xA410 with firmware 0x0702 gives the
    // word 0xA4100702.
    writer.putNetworkWord(kAddressOffset, reply.address)
        .putWord(kModelWordOffset, quint32(reply.model) << 16 | reply.firmwareVersion)
        .putWord(kSpareOffset, reply.spare)
        .putWord(kFpgaWordOffset, quint32(reply.fpgaVersion) << 16 | reply.bootLoaderVersion);
    for (int i = 0; i < 6; ++i)
        writer.putByte(kMacOffset + i, reply.mac[size_t(i)]);
    writer.putByte(kModeOffset, reply.modeMark[0]).putByte(kModeOffset + 1, reply.modeMark[1]);
    return writer.bytes();
}

Reply decode(const protocol::PacketView& datagram)
{
    Reply reply;
    reply.magic = datagram.magic();
    reply.address = datagram.networkWord(kAddressOffset);
    // The upper half is the model and the lower half the firmware version, the reverse of how
    // encode packs them.
    const quint32 modelWord = datagram.word(kModelWordOffset);
    reply.model = quint16(modelWord >> 16);
    reply.firmwareVersion = quint16(modelWord);
    reply.spare = datagram.word(kSpareOffset);
    const quint32 fpgaWord = datagram.word(kFpgaWordOffset);
    reply.fpgaVersion = quint16(fpgaWord >> 16);
    reply.bootLoaderVersion = quint16(fpgaWord);
    for (int i = 0; i < 6; ++i)
        reply.mac[size_t(i)] = datagram.byte(kMacOffset + i);
    reply.modeMark = {datagram.byte(kModeOffset), datagram.byte(kModeOffset + 1)};
    return reply;
}

std::string versionText(quint16 version)
{
    char text[16];
    // For example, 0x0702 gives "7.02": the major part in hex with no padding, the minor part as
    // two hex digits.
    std::snprintf(text, sizeof text, "%X.%02X", unsigned(version >> 8), unsigned(version & 0xFF));
    return text;
}

std::string hex4(quint16 value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(value));
    return text;
}

DeviceRecord toRecord(const Reply& reply, const std::string& adapterIp)
{
    // Twelve hex digits plus the terminating zero fit in 16 bytes.
    char serial[16];
    std::snprintf(serial, sizeof serial, "%02X%02X%02X%02X%02X%02X", reply.mac[0], reply.mac[1], reply.mac[2],
                  reply.mac[3], reply.mac[4], reply.mac[5]);
    // Only the AA 55 mark counts as boot loader mode; any other pair gives "FW".
    const bool bootLoader = reply.bootLoaderRunning();
    return DeviceRecord{
        .ipAddress = ipv4::format(reply.address),
        .firmware = versionText(reply.firmwareVersion),
        .serialNumber = serial,
        .fpga = hex4(reply.fpgaVersion),
        .bootLoader = versionText(reply.bootLoaderVersion),
        .hardware = hex4(reply.model),
        .adapterIp = adapterIp,
        .mode = bootLoader ? "BL" : "FW",
        .modeNumber = bootLoader ? DeviceRecord::BootLoaderRunning : DeviceRecord::FirmwareRunning,
    };
}

} // namespace krv::identify
