#pragma once

#include <QtGlobal>

// The socket library's start and stop. One implementation per platform
// (Platform_posix.cpp, Platform_win.cpp), chosen by the build; nothing else tests the platform.
namespace krv::platform {

// Starts the socket library (Windows Sockets 2.2); false when it cannot be started. Nothing to start on POSIX.
// Every program calls it in main() before its first socket, and stopNetworking() once for each success.
bool startNetworking();
void stopNetworking();

// Whether a socket may be opened now: startNetworking() has succeeded more often than stopNetworking() has
// undone it. Always true on POSIX. Windows refuses every socket call before the start (WSANOTINITIALISED);
// the Windows socket layer checks this itself, so that a program that forgot the start fails the same way
// under wine, which does not enforce it.
bool networkingStarted();

} // namespace krv::platform
