#include "cli/Terminal.h"

#include <atomic>
#include <cstdlib>
#include <io.h>
#include <windows.h>

namespace krv::cli {

namespace {

constexpr int kInterruptedStatus = 130; // as a POSIX shell reports Ctrl-C
constexpr int kTerminatedStatus = 143;  // as for SIGTERM: the console is closing or the session ends

std::atomic<int> interruptedStatus{0};

BOOL WINAPI onConsoleControl(DWORD event)
{
    int status = 0;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        status = kInterruptedStatus;
    else if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        status = kTerminatedStatus;
    else
        return FALSE;
    int expected = 0;
    if (!interruptedStatus.compare_exchange_strong(expected, status))
        std::_Exit(expected); // the second one: end at once
    return TRUE; // handled: the workers stop at their next block and the program ends by itself
}

} // namespace

bool isTerminalStream(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

void installInterruptHandler()
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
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
