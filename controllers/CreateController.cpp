/*
 * Picks the driver class for a board from the family its hardware model belongs to, and constructs
 * it with the board's identity.
 */
#include "controllers/CreateController.h"

#include "controllers/GenericDevice.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"

namespace krv {

std::unique_ptr<KRVController> createController(const DeviceIdentity& identity)
{
    switch (families::forModel(identity.hardware).family) {
    case Family::Zelta:
        return std::make_unique<ZELTA>(identity);
    case Family::Meridianix:
        return std::make_unique<MERIDIANIX>(identity);
    // Generic leaves the switch, so the GenericDevice return below serves it as well as any family
    // value the switch does not list.
    case Family::Generic:
        break;
    }
    return std::make_unique<GenericDevice>(identity);
}

} // namespace krv
