/*
 * Keeps a background thread for the watchdog's lifetime that polls every 20 ms for an interrupt
 * request and then gives the command 900 ms to end. If the destructor has not set the finished
 * flag by then, it writes a note to standard error, flushes both streams and ends the process at
 * once with the interruption's exit status.
 */
#include "cli/InterruptWatchdog.h"

#include "cli/Terminal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace krv::cli {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kGrace = std::chrono::milliseconds(900);

} // namespace

// m_finished is declared before m_thread, so it already holds false when the thread starts reading
// it.
InterruptWatchdog::InterruptWatchdog() : m_thread([this] { watch(); }) {}

InterruptWatchdog::~InterruptWatchdog()
{
    // This is set before the join so watch() leaves either loop within one 20 ms poll. Without it,
    // join would wait for a signal that may never come.
    m_finished = true;
    m_thread.join();
}

void InterruptWatchdog::watch()
{
    while (!m_finished && !interruptRequested())
        std::this_thread::sleep_for(kPoll);
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    while (!m_finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    if (m_finished)
        return;
    // Written past the console's lock: a worker may hold it.
    std::fputs("krvctl: stopped: the command did not end within a second of the signal; a board it was talking "
               "to may be half way through: check it with krvctl info\n",
               stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(interruptExitStatus());
}

} // namespace krv::cli
