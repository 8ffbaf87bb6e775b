#include "controllers/CreateController.h"

#include "controllers/GenericDevice.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"

namespace krv {

std::unique_ptr<KRVController> createController(const DeviceIdentity& identity)
{
    const QString model = QString::fromStdString(identity.hardware);
    if (ZELTA::kModels.contains(model))
        return std::make_unique<ZELTA>(identity);
    if (MERIDIANIX::kModels.contains(model))
        return std::make_unique<MERIDIANIX>(identity);
    return std::make_unique<GenericDevice>(identity);
}

} // namespace krv
