#include "firewall/ProcessPlatform.h"

#include <QCoreApplication>

namespace krv::platform {

bool hasProgramFirewallRules()
{
    return false;
}

std::optional<QStringList> processArguments()
{
    // The application object keeps the command line; without one there is nothing to read.
    if (!QCoreApplication::instance())
        return std::nullopt;
    return QCoreApplication::arguments();
}

QString executablePath()
{
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationFilePath();
}

ElevationResult startElevated(const QString&, const QString&)
{
    // There is no consent prompt to raise here, and no netsh to run elevated. This is not the user's
    // refusal, so nothing may be remembered as one.
    return ElevationResult::Failed;
}

void suppressConsoleWindow(QProcess&) {}

} // namespace krv::platform
