#include "controllers/FpgaTargets.h"

namespace krv {

namespace {

constexpr quint32 kFastFpgaTarget = 0x5AC35AC3;
constexpr quint32 kSlowFpgaTarget = 0x5AD10123;     // the A41x boards, programmed through the boot loader
constexpr quint32 kSlowFpgaTargetA462 = 0x00390786; // the A462, which programs itself

} // namespace

std::optional<quint32> fpgaTargetCode(const std::string& hardwareModel, bool slow)
{
    if (!slow)
        return kFastFpgaTarget;
    if (hardwareModel == "A462")
        return kSlowFpgaTargetA462;
    if (hardwareModel == "A412" || hardwareModel == "A411" || hardwareModel == "A410" || hardwareModel == "A414")
        return kSlowFpgaTarget;
    return std::nullopt;
}

} // namespace krv
