#pragma once

#include "protocol/Protocol.h"

// FPGA programming: a start command, the file in numbered 512-byte blocks, then finish commands until the
// board reports that the FPGA is configured. Every request is answered by a 12-byte acknowledgement.
//
//   start   BB 21 43 AA | AE 90 00 00 | C3 5A C3 5A | 00 04 00 00 | 00 x 16                     (32 bytes)
//           = fast programming (target 5AC35AC3) of a 1024-byte file
//   data    BB 21 43 AA | B8 90 00 00 | 01 00 00 00 | 00 02 00 00 | 512 bytes of the file      (528 bytes)
//           = block 1 holding 512 bytes; a block with fewer bytes ends the file (a full last block is
//             followed by one with 0 bytes) and is padded with FF
//   finish  BB 21 43 AA | C2 90 00 00 | 00 x 24                                                 (32 bytes)
//   reply   BB 21 43 AA | C2 90 00 40 | 00 01 00 00   still busy: ask again
//           BB 21 43 AA | C2 90 00 40 | 00 00 00 00   done; any other value is the board's failure code
namespace krv::fpga {

constexpr quint32 kStartCommand = 0x90AE;
constexpr quint32 kDataCommand = 0x90B8;
constexpr quint32 kFinishCommand = 0x90C2;

// Target codes: how the board is to program its FPGA.
constexpr quint32 kFastTarget = 0x5AC35AC3;      // HFP file
constexpr quint32 kSlowTarget = 0x5AD10123;      // XSVF file; the board is not told the size
constexpr quint32 kSlowTargetSized = 0x00390786; // XSVF file on boards that want the size

constexpr int kStartSize = 32;
constexpr int kTargetOffset = 8;
constexpr int kFileSizeOffset = 12;

constexpr int kBlockBytes = 512;
constexpr int kDataSize = 528;
constexpr int kBlockNumberOffset = 8; // from 1
constexpr int kByteCountOffset = 12;  // 0 to 512
constexpr int kBlockDataOffset = 16;
constexpr char kPadByte = char(0xFF);

constexpr int kFinishSize = 32;
constexpr quint32 kFinishDone = 0;
constexpr quint32 kFinishBusy = 256;

inline QByteArray startRequest(quint32 magic, quint32 targetCode, quint32 fileSize)
{
    return protocol::PacketWriter(kStartSize, magic, kStartCommand)
        .putWord(kTargetOffset, targetCode)
        .putWord(kFileSizeOffset, targetCode == kSlowTarget ? 0 : fileSize)
        .bytes();
}

// `block` holds the whole 512-byte area, file bytes first and FF after them.
inline QByteArray dataRequest(quint32 magic, quint32 blockNumber, quint32 byteCount, const QByteArray& block)
{
    return protocol::PacketWriter(kDataSize, magic, kDataCommand)
        .putWord(kBlockNumberOffset, blockNumber)
        .putWord(kByteCountOffset, byteCount)
        .putBytes(kBlockDataOffset, block.left(kBlockBytes))
        .bytes();
}

inline QByteArray finishRequest(quint32 magic)
{
    return protocol::PacketWriter(kFinishSize, magic, kFinishCommand).bytes();
}

} // namespace krv::fpga
