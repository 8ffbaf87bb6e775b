#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

// The operating-system services the firewall module needs beyond Qt: the command line as the system splits
// it, the executable's own path, an elevated start of a program, and console-less child processes. One
// implementation per platform (ProcessPlatform_win.cpp, ProcessPlatform_posix.cpp), chosen by the build.
namespace krv::platform {

// Whether the system keeps per-program firewall rules through netsh (Windows). Elsewhere there is no rule to
// keep, and the background check has nothing to do.
bool hasProgramFirewallRules();

// The words of this process's command line, the program itself first; nothing when they cannot be read.
std::optional<QStringList> processArguments();

// Full native path of the running executable; empty when it cannot be read in full.
QString executablePath();

enum class ElevationResult {
    Started, // the elevated program is running; nobody waits for it
    Refused, // the user declined the consent prompt
    Failed,  // anything else: no elevation available, file not found, ...
};

// Starts `program` with `parameters` (one command-line string) with administrator rights, hidden.
ElevationResult startElevated(const QString& program, const QString& parameters);

// Keeps a console program started through `process` (netsh) from opening a console window of its own.
void suppressConsoleWindow(QProcess& process);

} // namespace krv::platform
