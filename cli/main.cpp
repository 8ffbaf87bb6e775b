// krvctl: the boards from the command line, with the desktop program's own drivers.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/InterruptWatchdog.h"
#include "cli/Terminal.h"
#include "cli/TerminalDialogs.h"
#include "comm/KRVController.h"
#include "comm/Platform.h"
#include "seams/UserDialogs.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    using namespace krv::cli;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krvctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KRV_VERSION));
    krv::KRVController::registerMetaTypes();

    Console console;
    // The program name is dropped before parsing.
    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments().mid(1));
    const Options& options = parsed.options;
    // --version on its own prints the version; given with a command, it falls through to that
    // command.
    if (options.version && options.command.isEmpty()) {
        console.out(QStringLiteral("krvctl %1").arg(QCoreApplication::applicationVersion()));
        return kExitOk;
    }
    if (options.help) {
        console.out(helpText(options.command));
        return kExitOk;
    }
    // Help and a lone --version are answered before any parse error is reported.
    if (!parsed.error.isEmpty()) {
        console.note(QString(), parsed.error);
        console.note(QString(), QStringLiteral("krvctl --help lists the commands"));
        return kExitUsage;
    }

    // Windows opens no socket before the socket library has been started.
    if (!krv::platform::startNetworking()) {
        console.note(QString(), QStringLiteral("cannot start networking (WSAStartup)"));
        return kExitFailed;
    }
    // The handler is installed only once the arguments are accepted and networking has started.
    installInterruptHandler();
    TerminalDialogs dialogs(console, {options.yes, options.reboot, options.interactive});
    // The override lives until main returns, so every driver message raised during the command
    // goes through the terminal dialogs.
    const krv::UserDialogsOverride installed(dialogs);
    int exitCode = kExitOk;
    {
        // The block destroys the watchdog as soon as runCommand returns, so its grace timer covers
        // the command only, not the networking shutdown.
        const InterruptWatchdog watchdog;
        exitCode = runCommand(options, console);
    }
    krv::platform::stopNetworking();
    return exitCode;
}
