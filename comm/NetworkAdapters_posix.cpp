#include "comm/NetworkAdapters.h"

#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>

namespace krv {

int enumerateAdapters(AdapterAddresses& addresses, AdapterAddresses& masks)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return 0;

    // getifaddrs lists each address as an entry of its own, interfaces in index order and an interface's
    // primary address first; only the first IPv4 entry of each interface counts.
    std::set<std::string> seenInterfaces;
    int count = 0;
    for (const ifaddrs* entry = list; entry && count < kMaxAdapters; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        if (!seenInterfaces.insert(entry->ifa_name).second)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        if (address.sin_addr.s_addr == 0)
            continue;
        sockaddr_in mask{};
        if (entry->ifa_netmask)
            std::memcpy(&mask, entry->ifa_netmask, sizeof mask);
        addresses[size_t(count)] = address.sin_addr.s_addr;
        masks[size_t(count)] = mask.sin_addr.s_addr;
        ++count;
    }
    ::freeifaddrs(list);
    return count;
}

} // namespace krv
