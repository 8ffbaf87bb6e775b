#pragma once

namespace krv::cli {

class Console;
struct Options;

// The commands that talk to one board at a time: its identity and configuration, and its debug log (or
// every board's, each to a file of its own). Each returns the process's exit status.
int info(const Options& options, Console& console);
int config(const Options& options, Console& console);
int streamLog(const Options& options, Console& console);
int logAll(const Options& options, Console& console);

} // namespace krv::cli
