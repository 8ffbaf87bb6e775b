#pragma once

#include <cstdio>

namespace krv::cli {

// Whether `stream` is an interactive terminal (live progress lines) rather than a file or a pipe.
bool isTerminalStream(std::FILE* stream);

// Ctrl-C: installs the handler that only raises a flag (every worker looks at it between blocks).
void installInterruptHandler();
bool interruptRequested();

} // namespace krv::cli
