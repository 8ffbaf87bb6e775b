#pragma once

#include <QtGlobal>

#include <array>

namespace krv {

constexpr int kMaxAdapters = 10;

using AdapterAddresses = std::array<quint32, kMaxAdapters>;

// The PC's IPv4 adapters, read afresh at every call: for each adapter in the order the system lists them,
// its first IPv4 address and that address's mask (network byte order), skipping adapters without an
// address (0.0.0.0), at most kMaxAdapters entries. Returns the number of entries filled; 0 when there is no
// adapter with an address or the query fails. Loopback counts as an adapter where the system lists it.
int enumerateAdapters(AdapterAddresses& addresses, AdapterAddresses& masks);

} // namespace krv
