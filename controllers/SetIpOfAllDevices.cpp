#include "controllers/SetIpOfAllDevices.h"

#include "controllers/IpAssignment.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "protocol/BoardFamily.h"
#include "protocol/Ipv4.h"

namespace krv {

Outcome setIpOfAllDevices(const std::string& address)
{
    // Checked once here, so that text no board may take is reported once rather than by both broadcasts.
    if (!addressToAssign(address))
        return Outcome::of(Outcome::Kind::BadInput, QStringLiteral("not an address a board can take"));
    const Outcome gateways = MERIDIANIX::broadcastIpAddress(address);
    const Outcome boards = ZELTA::broadcastIpAddress(address);
    return gateways.kind == Outcome::Kind::BadInput ? gateways : boards;
}

Outcome broadcastIpThroughAdapter(const DeviceRecord& record, const std::string& address)
{
    const quint32 adapter = ipv4::parse(record.adapterIp);
    if (adapter == 0)
        return Outcome::of(Outcome::Kind::BadInput, QStringLiteral("no adapter"));
    return broadcastAddressAssignment(families::forModel(record.hardware).port, address, adapter);
}

} // namespace krv
