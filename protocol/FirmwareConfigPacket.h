#pragma once

#include "protocol/FirmwareConfigVariable.h"
#include "protocol/Protocol.h"

#include <QList>

#include <optional>

// A ZELTA board's firmware configuration: its pin words (bit 15 active low, bits 7..0 pin number, FFFF not
// assigned) and an options byte whose bits switch model-specific hardware functions. Read, written and
// saved to flash with three commands:
//
//   read     BB 21 43 AA | E7 90 00 00 | 00 00 00 00                                    (12 bytes)
//   reply    BB 21 43 AA | E7 90 00 40 | 03 80 FF FF 0C 00 21 00 22 00 | 00 ... | 05 | 00 x 7
//            = EStop1 pin 3 active low, EStop2 unassigned, KeyLock 12, LEDs 33 and 34; options 05 (80 bytes)
//   write    BB 21 43 AA | E9 90 00 00 | the pin words, 2 bytes each | ... | options at 72  (80 bytes)
//            (never answered)
//   save     BB 21 43 AA | E5 90 00 00 | 00 00 00 00                                    (12 bytes)
//   reply    BB 21 43 AA | E5 90 00 40 | 00 00 00 00        or an error reply            (12 bytes)
namespace krv::fwconfig {

constexpr quint32 kReadCommand = 0x90E7;
constexpr quint32 kWriteCommand = 0x90E9;
constexpr quint32 kSaveCommand = 0x90E5;

constexpr int kRequestSize = 12; // read and save requests
constexpr int kMessageSize = 80; // read reply and write message
constexpr int kPinsOffset = 8;   // pin words, 2 bytes each
constexpr int kOptionsOffset = 72;
constexpr int kPinCount = 5; // what a board reports and keeps
// Pin words that fit in a write message before the options byte.
constexpr int kMaxPinWords = (kOptionsOffset - kPinsOffset) / 2;

constexpr WORD kUnassignedPin = 0xFFFF;
constexpr WORD kActiveLowBit = 0x8000;
constexpr WORD kPinNumberMask = 0x00FF;

inline QByteArray readRequest(quint32 magic)
{
    return protocol::PacketWriter(kRequestSize, magic, kReadCommand).bytes();
}

inline QByteArray saveRequest(quint32 magic)
{
    return protocol::PacketWriter(kRequestSize, magic, kSaveCommand).bytes();
}

namespace detail {

inline QByteArray message(quint32 magic, quint32 code, const QList<WORD>& pins, quint8 options)
{
    protocol::PacketWriter writer(kMessageSize, magic, code);
    // Words past the room before the options byte are left out rather than written over it.
    const int count = qMin(int(pins.size()), kMaxPinWords);
    for (int i = 0; i < count; ++i)
        writer.putHalf(kPinsOffset + 2 * i, pins.at(i));
    writer.putByte(kOptionsOffset, options);
    return writer.bytes();
}

} // namespace detail

// The write message: every given pin word, up to kMaxPinWords, then the options byte.
inline QByteArray writeMessage(quint32 magic, const QList<WORD>& pins, quint8 options)
{
    return detail::message(magic, kWriteCommand, pins, options);
}

// The board's reply to a read request (the simulator's side).
inline QByteArray readReply(quint32 magic, const QList<WORD>& pins, quint8 options)
{
    return detail::message(magic, protocol::successCode(kReadCommand), pins.mid(0, kPinCount), options);
}

struct Config
{
    QList<WORD> pins; // the first `count` pin words of the datagram
    quint8 options = 0;
};

// Reads `count` pin words (at most kMaxPinWords) and the options byte. Fields the datagram does not hold read
// as zero; callers check its length first.
inline Config decode(const protocol::PacketView& datagram, int count = kPinCount)
{
    Config config;
    const int words = qBound(0, count, kMaxPinWords);
    for (int i = 0; i < words; ++i)
        config.pins.append(datagram.half(kPinsOffset + 2 * i));
    config.options = datagram.byte(kOptionsOffset);
    return config;
}

} // namespace krv::fwconfig
