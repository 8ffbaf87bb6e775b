#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

namespace krv::ipv4 {

// IPv4 addresses are held as 32-bit values in network byte order: the first octet sits in the
// lowest-addressed byte, exactly as the socket library's inet_addr returns them.

constexpr quint32 kNone = 0xFFFFFFFFu; // what unparsable text gives, the same value as 255.255.255.255
constexpr quint32 kAny = 0;

// The classic inet_addr reading: one to four parts separated by points, each decimal, octal (leading 0)
// or hexadecimal (leading 0x); the last part fills the remaining bytes ("10.0.0" is 10.0.0.0, "010.1.2.3"
// is 8.1.2.3). Trailing white space ends the text. Anything else gives kNone.
quint32 parse(std::string_view text);

// An address as a person types it: exactly four decimal numbers from 0 to 255 separated by points, nothing
// before, between or after them (leading zeros read as decimal: "010.1.2.3" is 10.1.2.3). Anything else,
// "192.168.1" or "1.2.3.4 junk" among it, gives nothing: a board must never be sent to an address the user
// did not mean.
std::optional<quint32> parseTyped(std::string_view text);

// Dotted decimal, as inet_ntoa writes it.
std::string format(quint32 networkOrder);

// Octet n (0 = first) of a network-order value.
quint8 octet(quint32 networkOrder, int n);

// Builds a network-order value from four octets.
quint32 fromOctets(quint8 a, quint8 b, quint8 c, quint8 d);

} // namespace krv::ipv4
