#include "cli/Terminal.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace krv::cli {

namespace {

// The exit status of the first signal (128 + its number); 0 before one came.
std::atomic<int> interruptedStatus{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

extern "C" void onInterrupt(int signalNumber)
{
    int expected = 0;
    if (!interruptedStatus.compare_exchange_strong(expected, 128 + signalNumber))
        _exit(expected); // the second signal: the user does not want to wait for the boards' next block
}

} // namespace

bool isTerminalStream(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

void installInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested()
{
    return interruptedStatus.load() != 0;
}

int interruptExitStatus()
{
    return interruptedStatus.load();
}

} // namespace krv::cli
