/*
 * A console control handler sets a manual-reset event on any control event, and wait() blocks on
 * that event.
 */
#include "sim/StopSignal.h"

#include <windows.h>

namespace krv::sim {

namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD)
{
    SetEvent(stopEvent);
    return TRUE;
}

} // namespace

StopSignal::StopSignal()
{
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void StopSignal::wait()
{
    WaitForSingleObject(stopEvent, INFINITE);
}

} // namespace krv::sim
