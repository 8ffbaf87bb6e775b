/*
 * Checks a typed board address in three steps, and maps the reason for a refusal to the text the
 * window shows. The steps are whether it parses, whether it is assignable, and whether it is one
 * of this PC's adapter addresses.
 */
#include "services/NewAddress.h"

#include "comm/NetworkAdapters.h"
#include "protocol/Ipv4.h"

#include <algorithm>

namespace krv {

std::string NewAddress::text() const
{
    return ipv4::format(address);
}

QString NewAddress::refusalText() const
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::NotAnAddress:
    // A text that does not parse and an address that cannot be assigned both show the same
    // message.
    case Refusal::NotAssignable:
        return QStringLiteral("ERROR: A valid IP address is required");
    case Refusal::UsedByThisPc:
        return QStringLiteral("The specified IP Address is already being used by this PC.");
    }
    return QString();
}

NewAddress checkNewAddress(const QString& typed)
{
    NewAddress result;
    const std::optional<quint32> parsed = ipv4::parseTyped(typed.toStdString());
    if (!parsed) {
        result.refusal = NewAddress::Refusal::NotAnAddress;
        return result;
    }
    result.address = *parsed;
    bool anyOctet255 = false;
    for (int n = 0; n < 4; ++n)
        anyOctet255 = anyOctet255 || ipv4::octet(result.address, n) == 255;
    if (result.address == 0 || anyOctet255) {
        result.refusal = NewAddress::Refusal::NotAssignable;
        return result;
    }
    AdapterAddresses adapters{};
    AdapterAddresses masks{};
    const int count = enumerateAdapters(adapters, masks);
    // Only the first `count` entries hold adapter addresses, so the search stops there.
    if (std::find(adapters.begin(), adapters.begin() + count, result.address) != adapters.begin() + count)
        result.refusal = NewAddress::Refusal::UsedByThisPc;
    return result;
}

} // namespace krv
