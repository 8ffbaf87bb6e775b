#include "controllers/SetIpOfAllDevices.h"

#include "controllers/IpAssignment.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"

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

} // namespace krv
