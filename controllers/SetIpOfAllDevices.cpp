#include "controllers/SetIpOfAllDevices.h"

#include "controllers/IpAssignment.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"

namespace krv {

int setIpOfAllDevices(const std::string& address)
{
    // Checked once here, so that text no board may take is reported once rather than by both broadcasts.
    if (!addressToAssign(address))
        return 0;
    const int gateways = MERIDIANIX::broadcastIpAddress(address);
    const int boards = ZELTA::broadcastIpAddress(address);
    return gateways != 0 ? gateways : boards;
}

} // namespace krv
