/*
 * Lists the PC's IPv4 adapters from the IP helper library's adapter list, in its order. For each
 * adapter it keeps the first address and its mask, both as read by ipv4::parse.
 */
#include "comm/NetworkAdapters.h"
#include "protocol/Ipv4.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <memory>
#include <new>

namespace krv {

int enumerateAdapters(AdapterAddresses& addresses, AdapterAddresses& masks)
{
    // Start with room for one adapter record; the library says how much it needs when that is too little.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer)
        return 0;
    DWORD result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    // When the buffer is too small, size now holds what the whole list needs, so the second call
    // gets a buffer of exactly that size.
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.reset(new (std::nothrow) unsigned char[size]);
        if (!buffer)
            return 0;
        result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &size);
    }
    if (result != NO_ERROR)
        return 0;

    int count = 0;
    for (const IP_ADAPTER_INFO* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.get());
         adapter && count < kMaxAdapters; adapter = adapter->Next) {
        // Only the head of each adapter's address list is read; further addresses on the same
        // adapter are ignored.
        const quint32 address = ipv4::parse(adapter->IpAddressList.IpAddress.String);
        if (address == 0)
            continue; // a disconnected adapter reports 0.0.0.0
        addresses[size_t(count)] = address;
        masks[size_t(count)] = ipv4::parse(adapter->IpAddressList.IpMask.String);
        ++count;
    }
    return count;
}

} // namespace krv
