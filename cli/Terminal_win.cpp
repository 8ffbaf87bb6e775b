#include "cli/Terminal.h"

#include <atomic>
#include <io.h>
#include <windows.h>

namespace krv::cli {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    interrupted.store(true);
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
    return interrupted.load();
}

} // namespace krv::cli
