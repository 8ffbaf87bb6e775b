#pragma once

#include <string>

namespace krv {

// The three board families word a few of their error texts differently.
enum class ErrorDialect { Zelta, Meridianix, Generic };

// The sentence for an error code a board returned in an error reply. The low 16 bits select the text; for
// 113 (FPGA programming) the high 16 bits, signed, are a detail code shown in the text; an unknown code is
// shown whole in hex.
std::string deviceErrorMessage(ErrorDialect dialect, int code);

} // namespace krv
