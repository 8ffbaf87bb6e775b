#include "cli/Terminal.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace krv::cli {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

extern "C" void onInterrupt(int /*signal*/)
{
    interrupted.store(true);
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
    return interrupted.load();
}

} // namespace krv::cli
