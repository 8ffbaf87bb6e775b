#pragma once

#include <cstdio>

namespace krv::cli {

// Whether `stream` is an interactive terminal (live progress lines) rather than a file or a pipe.
bool isTerminalStream(std::FILE* stream);

// SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and closing the console on Windows): the first only raises a flag,
// which every wait looks at between polls, so each board stops at a state krvctl can name; a second one
// ends the program at once with the exit status of the first.
void installInterruptHandler();
bool interruptRequested();
// The exit status the interruption asks for: 130 for SIGINT, 143 for SIGTERM; 0 before any.
int interruptExitStatus();

} // namespace krv::cli
