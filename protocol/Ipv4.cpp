#include "protocol/Ipv4.h"

#include <QtEndian>

#include <array>
#include <cctype>

namespace krv::ipv4 {

namespace {

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads one part in C notation (0x.. hex, 0.. octal, else decimal) at `pos`; false when no digit is there,
// a digit does not fit the base, or the value exceeds 32 bits.
bool readPart(std::string_view text, size_t& pos, quint64& value)
{
    unsigned base = 10;
    if (pos < text.size() && text[pos] == '0') {
        base = 8;
        ++pos;
        if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
            base = 16;
            ++pos;
        }
    }
    const size_t digitsStart = pos;
    value = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            break;
        if (digit >= base)
            return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull)
            return false;
        ++pos;
    }
    // "0" alone is an octal zero; "0x" alone has no digits and is not a number.
    return pos > digitsStart || base == 8;
}

} // namespace

quint32 parse(std::string_view text)
{
    std::array<quint64, 4> parts{};
    int count = 0;
    size_t pos = 0;
    for (;;) {
        if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
            return kNone;
        quint64 value = 0;
        if (!readPart(text, pos, value))
            return kNone;
        parts[size_t(count++)] = value;
        if (pos < text.size() && text[pos] == '.') {
            if (count == 4)
                return kNone;
            ++pos;
            continue;
        }
        break;
    }
    if (pos < text.size() && !isSpace(text[pos]))
        return kNone;

    // Each leading part is one byte; the last part fills what is left.
    quint64 host = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[size_t(i)] > 0xFF)
            return kNone;
        host |= parts[size_t(i)] << (24 - 8 * i);
    }
    const quint64 last = parts[size_t(count - 1)];
    const quint64 lastLimit = 0xFFFFFFFFull >> (8 * (count - 1));
    if (last > lastLimit)
        return kNone;
    host |= last;
    return qToBigEndian(quint32(host));
}

std::optional<quint32> parseTyped(std::string_view text)
{
    std::array<quint8, 4> octets{};
    size_t pos = 0;
    for (size_t part = 0; part < octets.size(); ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        // At most three digits: enough for 255 with leading zeros as typed ("010"), never a long run that
        // could wrap around.
        unsigned value = 0;
        size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            value = value * 10 + unsigned(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255 || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9'))
            return std::nullopt;
        octets[part] = quint8(value);
    }
    if (pos != text.size())
        return std::nullopt;
    return fromOctets(octets[0], octets[1], octets[2], octets[3]);
}

std::string format(quint32 networkOrder)
{
    const quint32 host = qFromBigEndian(networkOrder);
    return std::to_string((host >> 24) & 0xFF) + '.' + std::to_string((host >> 16) & 0xFF) + '.' +
           std::to_string((host >> 8) & 0xFF) + '.' + std::to_string(host & 0xFF);
}

quint8 octet(quint32 networkOrder, int n)
{
    return quint8(qFromBigEndian(networkOrder) >> (24 - 8 * n));
}

quint32 fromOctets(quint8 a, quint8 b, quint8 c, quint8 d)
{
    return qToBigEndian(quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d));
}

} // namespace krv::ipv4
