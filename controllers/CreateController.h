#pragma once

#include "comm/KRVController.h"

#include <memory>

namespace krv {

// The driver for a selected board, chosen by its hardware model text (exact, case-sensitive): ZELTA for the
// ZELTA models, MERIDIANIX for F932, GenericDevice for anything else.
std::unique_ptr<KRVController> createController(const DeviceIdentity& identity);

} // namespace krv
