#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace krv::fuzz {

// Reads a fuzzer's input front to back. Every take is bounded by what is left: past the end, numbers read as 0
// and byte runs come back short, so a target never has to check lengths itself.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    size_t remaining() const { return m_size - m_pos; }

    quint8 takeByte() { return atEnd() ? 0 : m_data[m_pos++]; }
    quint16 takeHalf()
    {
        const quint16 low = takeByte();
        return quint16(low | quint16(takeByte()) << 8);
    }
    QByteArray takeBytes(size_t count)
    {
        const size_t n = count < remaining() ? count : remaining();
        const QByteArray bytes(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return bytes;
    }
    QByteArray takeRest() { return takeBytes(remaining()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// One datagram a target sends towards the code under test, and whether it comes from a host other than the
// board's (which the receiving side must not take for the board).
struct Datagram
{
    QByteArray bytes;
    bool foreign = false;
};

// The datagrams of the rest of the input, each framed as | flags (bit 0: foreign) | length, 2 bytes LE | bytes |.
// Lengths are cut to `maxLength` and to what is left; at most `maxCount` datagrams.
inline QList<Datagram> takeDatagrams(FuzzInput& input, int maxCount, int maxLength)
{
    QList<Datagram> datagrams;
    while (!input.atEnd() && datagrams.size() < maxCount) {
        const quint8 flags = input.takeByte();
        const int length = input.takeHalf() % (maxLength + 1);
        datagrams.append({input.takeBytes(size_t(length)), (flags & 1) != 0});
    }
    return datagrams;
}

} // namespace krv::fuzz
