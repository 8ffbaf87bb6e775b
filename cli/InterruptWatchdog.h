#pragma once

#include <atomic>
#include <thread>

namespace krv::cli {

// The promise that krvctl ends within a second of SIGINT or SIGTERM. Every wait reads the stop request and
// each board stops at its next block, so a command normally ends well within it by itself, naming what
// each board was left as; should a command still be running 900 ms after the signal (a driver call that
// cannot be cut short), the watchdog says so on standard error and ends the process with the signal's
// status.
class InterruptWatchdog
{
public:
    InterruptWatchdog();
    // Stops watching: the command has ended by itself.
    ~InterruptWatchdog();
    InterruptWatchdog(const InterruptWatchdog&) = delete;
    InterruptWatchdog& operator=(const InterruptWatchdog&) = delete;

private:
    void watch();

    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace krv::cli
