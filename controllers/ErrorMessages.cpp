/*
 * Turns a board's error code into the sentence shown to the user. FPGA errors get a text that
 * carries their detail code, other codes a fixed text keyed by the low 16 bits with small wording
 * differences per dialect, and anything unknown a hex fallback.
 */
#include "controllers/ErrorMessages.h"

#include <QtGlobal>

#include <cstdio>

namespace krv {

namespace {

// Returns nullptr for a low half with no fixed text, which sends the caller to its hex fallback.
// Only 110, 111 and 150 differ by dialect, and 150 sets Generic apart from the other two.
const char* fixedText(ErrorDialect dialect, unsigned lowHalf)
{
    const bool zelta = dialect == ErrorDialect::Zelta;
    switch (lowHalf) {
    case 100:
        return "Error: Unsupported Command.";
    case 103:
        return "Error: Command Failed";
    case 110:
        return zelta ? "The Selected Device Does not work with this Loader Software"
                     : "The Selected Device is not compatible with this Loader Software.";
    case 111:
        return zelta
                   ? "Error in Programming Sequence.\n\n Cycle Power on the board and retry the programming sequence."
                   : "Error in Programming Sequence.\n\n Cycle power on the board and retry the programming sequence.";
    case 112:
        return "Error in Programming Sequence.\n\n Please try again.";
    case 114:
        return "Buffer Size Error.\nPlease try again.";
    case 115:
        return "Error Writing Program Size and/or Checksum\nPlease try again.";
    case 116:
        return "Programming Checksum Error.\nPlease try again.";
    case 117:
        return "Program Size Mismatch.\nPlease try again.";
    case 118:
        return "Download Incomplete Error.\nPlease try again.";
    case 150:
        return dialect == ErrorDialect::Generic ? "Error: ODD Address detected" : "Error: ODD Address detected.";
    case 151:
        return "Error: Buffer Size Exceeded.";
    case 155:
        return "Error: Command Failed. Data Mismatch";
    default:
        return nullptr;
    }
}

} // namespace

std::string deviceErrorMessage(ErrorDialect dialect, int code)
{
    constexpr unsigned kFpgaError = 113;
    const auto word = quint32(code);
    const unsigned lowHalf = word & 0xFFFF;
    if (lowHalf == kFpgaError) {
        // Example: code 0xFFFE0071 has low half 0x71 = 113 and high half 0xFFFE, read as -2,
        // giving "Error Code -2"; this check comes before the table and ignores the dialect.
        const int detail = qint16(word >> 16); // the high half, signed
        return "Error Programming FPGA. Error Code " + std::to_string(detail) + "\nPlease try again.";
    }
    if (const char* text = fixedText(dialect, lowHalf))
        return text;
    char fallback[64];
    // The whole 32-bit word is shown, high half included; 64 bytes hold the text, up to eight hex
    // digits and the terminator.
    std::snprintf(fallback, sizeof fallback, "Device returned error code not recognized. (Code 0x%X)", unsigned(word));
    return fallback;
}

} // namespace krv
