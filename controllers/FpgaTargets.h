#pragma once

#include <QtGlobal>

#include <optional>
#include <string>

namespace krv {

// The target code that FPGA programming announces, as the Boot Loader tab's two buttons choose it. The fast
// path takes an HFP file on every board; the slow path takes an XSVF file and exists only on the A462 (which
// programs itself) and the A410, A411, A412 and A414 (programmed through the boot loader). Nothing for a
// board without a slow path.
std::optional<quint32> fpgaTargetCode(const std::string& hardwareModel, bool slow);

} // namespace krv
