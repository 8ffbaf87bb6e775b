#pragma once

#include <QString>

#include <optional>

namespace krv {

// The code that tells a ZELTA boot loader which processor the firmware was built for, by firmware model
// ("A410", ...). Nothing for a model the boot loaders do not know.
std::optional<quint32> zeltaCpuType(const QString& firmwareModel);

} // namespace krv
