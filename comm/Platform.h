#pragma once

#include <QtGlobal>

// The socket library's start and stop. One implementation per platform
// (Platform_posix.cpp, Platform_win.cpp), chosen by the build; nothing else tests the platform.
namespace krv::platform {

// Starts the socket library (Windows Sockets 2.2); false when it cannot be started. Nothing to start on POSIX.
bool startNetworking();
void stopNetworking();

} // namespace krv::platform
