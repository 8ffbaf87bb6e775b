#pragma once

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <cstring>

// The frame every command and reply shares. Each command family keeps its own payload layout beside its
// code (IdentifyPacket.h for discovery and presence, and so on); this header holds only the common frame:
//
//   request  AA4321BB | command    | payload ...            (little-endian words)
//   reply    AA4321BB | command|40000000 | value | payload   (success; value = result)
//            AA4321BB | command|60000000 | error code        (error)
namespace krv::protocol {

constexpr quint32 kPacketMagic = 0xAA4321BB;
constexpr quint32 kSuccessMark = 0x40000000;
constexpr quint32 kErrorMark = 0x60000000;
constexpr quint16 kBoardPort = 62095;   // ZELTA family and generic boards
constexpr quint16 kGatewayPort = 62100; // MERIDIANIX gateway
constexpr int kHeaderSize = 8;          // magic + command
constexpr int kAckSize = 12;            // magic + reply code + value

constexpr quint32 successCode(quint32 command)
{
    return command | kSuccessMark;
}

constexpr quint32 errorCode(quint32 command)
{
    return command | kErrorMark;
}

// Reads fields of a received datagram. Every read is checked against the bytes actually received:
// a field that does not fit reads as zero, so a short or malformed datagram can never be read past.
class PacketView
{
public:
    PacketView(const void* data, int size) : m_data(static_cast<const uchar*>(data)), m_size(qMax(size, 0)) {}
    explicit PacketView(const QByteArray& bytes) : PacketView(bytes.constData(), int(bytes.size())) {}
    // A view of a temporary would outlive its bytes: keep the bytes in a variable first.
    explicit PacketView(QByteArray&&) = delete;

    int size() const { return m_size; }
    bool contains(int offset, int width) const { return offset >= 0 && width >= 0 && offset + width <= m_size; }

    quint8 byte(int offset) const { return contains(offset, 1) ? m_data[offset] : 0; }
    quint32 word(int offset) const { return contains(offset, 4) ? qFromLittleEndian<quint32>(m_data + offset) : 0; }
    quint16 half(int offset) const { return contains(offset, 2) ? qFromLittleEndian<quint16>(m_data + offset) : 0; }
    // A 32-bit field kept in network byte order (an IPv4 address), returned as such.
    quint32 networkWord(int offset) const
    {
        quint32 value = 0;
        if (contains(offset, 4))
            std::memcpy(&value, m_data + offset, 4);
        return value;
    }
    QByteArray bytes(int offset, int width) const
    {
        if (!contains(offset, width))
            return {};
        return QByteArray(reinterpret_cast<const char*>(m_data + offset), width);
    }

    quint32 magic() const { return word(0); }
    quint32 code() const { return word(4); }
    quint32 value() const { return word(8); }

private:
    const uchar* m_data;
    int m_size;
};

// Builds a datagram of fixed length; bytes that carry no field stay zero. Writes outside the datagram are
// ignored (and caught in debug builds).
class PacketWriter
{
public:
    explicit PacketWriter(int length) : m_bytes(length, '\0') {}
    PacketWriter(int length, quint32 magic, quint32 code) : PacketWriter(length)
    {
        putWord(0, magic);
        putWord(4, code);
    }

    PacketWriter& putWord(int offset, quint32 value)
    {
        if (fits(offset, 4))
            qToLittleEndian(value, m_bytes.data() + offset);
        return *this;
    }
    PacketWriter& putHalf(int offset, quint16 value)
    {
        if (fits(offset, 2))
            qToLittleEndian(value, m_bytes.data() + offset);
        return *this;
    }
    PacketWriter& putByte(int offset, quint8 value)
    {
        if (fits(offset, 1))
            m_bytes[offset] = char(value);
        return *this;
    }
    PacketWriter& putNetworkWord(int offset, quint32 networkOrder)
    {
        if (fits(offset, 4))
            std::memcpy(m_bytes.data() + offset, &networkOrder, 4);
        return *this;
    }
    PacketWriter& putBytes(int offset, const QByteArray& bytes)
    {
        if (fits(offset, int(bytes.size())))
            std::memcpy(m_bytes.data() + offset, bytes.constData(), size_t(bytes.size()));
        return *this;
    }

    const QByteArray& bytes() const { return m_bytes; }

private:
    bool fits(int offset, int width) const
    {
        const bool inside = offset >= 0 && offset + width <= m_bytes.size();
        Q_ASSERT_X(inside, "PacketWriter", "field outside the datagram");
        return inside;
    }

    QByteArray m_bytes;
};

// Success and error replies without payload (acknowledgements), as the boards send them.
inline QByteArray acknowledgement(quint32 magic, quint32 command, quint32 value = 0)
{
    return PacketWriter(kAckSize, magic, successCode(command)).putWord(8, value).bytes();
}

inline QByteArray errorReply(quint32 magic, quint32 command, quint32 error)
{
    return PacketWriter(kAckSize, magic, errorCode(command)).putWord(8, error).bytes();
}

} // namespace krv::protocol
