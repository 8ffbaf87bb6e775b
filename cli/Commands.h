#pragma once

#include "cli/TerminalDialogs.h"

#include <QString>

namespace krv::cli {

class Console;
struct Options;

// Runs one parsed command and returns the process's exit status: 0 every target succeeded (or there was
// nothing to do), 1 one failed or was declined (a board that never answered counts as failed), 2 a usage
// error, an unusable file or no matching board (nothing was sent), 130 stopped by SIGINT, 143 by SIGTERM.
int runCommand(const Options& options, Console& console);

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;

} // namespace krv::cli
