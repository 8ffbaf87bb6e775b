#include "firewall/Firewall.h"

#include "comm/Stopwatch.h"
#include "firewall/ProcessPlatform.h"
#include "seams/Logging.h"

#include <QProcess>
#include <QSettings>

#include <system_error>
#include <thread>

namespace krv {

namespace {

// The detached threads may still run while the process exits, so nothing here is a static object with a
// destructor: every text is a literal and every object lives on the thread that uses it.
constexpr int kRuleCheckTimeoutMs = 20000;
constexpr int kRuleChangeTimeoutMs = 15000;
// How often a netsh wait looks at the clock. The time-out is measured on the installed Clock, so that
// tests can run netsh's long time-outs in a moment.
constexpr int kPollMs = 50;

QString commandLineSwitch()
{
    return QStringLiteral("--add-firewall-rule");
}

QString declinedKey(const QString& programPath)
{
    return QStringLiteral("Firewall/declined/%1").arg(programPath);
}

QString nativePromptGivenKey(const QString& programPath)
{
    return QStringLiteral("Firewall/nativePromptGiven/%1").arg(programPath);
}

// The per-user settings store; each thread opens its own, as QSettings allows.
QString settingsOrganisation()
{
    return QStringLiteral("Korvane");
}

QString settingsApplication()
{
    return QStringLiteral("KRV Device Manager");
}

// Nobody waits for the thread; if it cannot be started, the program simply goes on without it.
template<typename Work>
void startDetached(Work work, const char* purpose)
{
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& error) {
        qCWarning(lcFirewall) << "cannot start a thread for" << purpose << ':' << error.what();
    }
}

// Waits for `process` to end; false when it did not start or is still running after `timeoutMs`.
bool waitForExit(QProcess& process, int timeoutMs)
{
    Stopwatch stopwatch;
    stopwatch.start();
    while (!process.waitForFinished(kPollMs)) {
        if (process.state() == QProcess::NotRunning || stopwatch.elapsedMs() >= timeoutMs)
            return false;
    }
    return true;
}

// Runs netsh.exe with `arguments`, each passed as one argument without a shell, so that no path or rule
// name can add words or commands of its own. True when netsh finished by itself rather than being killed
// or timed out; its exit code, which `exitCode` receives, is the caller's business. `output` receives its
// standard output.
bool RunNetsh(const QList<QString>& arguments, QString* output, int timeoutMs, int* exitCode = nullptr)
{
    QProcess netsh;
    platform::suppressConsoleWindow(netsh);
    netsh.start(QStringLiteral("netsh.exe"), arguments, QIODevice::ReadWrite);
    if (!waitForExit(netsh, timeoutMs)) {
        if (netsh.state() == QProcess::NotRunning) {
            qCWarning(lcFirewall).noquote() << "cannot run netsh:" << netsh.errorString();
        } else {
            qCWarning(lcFirewall).noquote()
                << "netsh" << arguments.join(u' ') << "did not finish within" << timeoutMs << "ms";
            // End the hung child here: the process object's destructor would do it too, with a complaint.
            netsh.kill();
            netsh.waitForFinished();
        }
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(netsh.readAllStandardOutput());
    if (exitCode)
        *exitCode = netsh.exitCode();
    return netsh.exitStatus() == QProcess::NormalExit;
}

} // namespace

QString FirewallRuleName(const QString& programPath)
{
    if (programPath.contains(u"\\Debug\\", Qt::CaseInsensitive))
        return QStringLiteral("KRV Device Manager (Debug)");
    if (programPath.contains(u"\\Release\\", Qt::CaseInsensitive))
        return QStringLiteral("KRV Device Manager (Release)");
    return QStringLiteral("KRV Device Manager");
}

bool FirewallRuleExists(const QString& programPath)
{
    const QList<QString> check{QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("show"),
                               QStringLiteral("rule"),        QStringLiteral("name=all"), QStringLiteral("dir=in"),
                               QStringLiteral("verbose")};
    QString listing;
    if (!RunNetsh(check, &listing, kRuleCheckTimeoutMs))
        return false;
    // The listing holds every inbound rule, enabled or not, allowing or blocking: any mention of the
    // program means someone has already decided about it.
    return listing.contains(programPath, Qt::CaseInsensitive);
}

bool AddFirewallRule(const QString& ruleName, const QString& programPath)
{
    // Without a program the removal below would no longer be limited to this program's rules.
    if (programPath.trimmed().isEmpty()) {
        qCWarning(lcFirewall) << "no program path given: no firewall rule changed";
        return false;
    }
    const QString program = QStringLiteral("program=%1").arg(programPath);

    // Old rules for the program go first so that exactly one remains; there may be none to delete.
    RunNetsh({QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("delete"),
              QStringLiteral("rule"), QStringLiteral("name=all"), QStringLiteral("dir=in"), program},
             nullptr, kRuleChangeTimeoutMs);

    // netsh reports a refused addition (no administrator rights, bad path) only through its exit code.
    int exitCode = -1;
    const bool finished = RunNetsh(
        {QStringLiteral("advfirewall"), QStringLiteral("firewall"), QStringLiteral("add"), QStringLiteral("rule"),
         QStringLiteral("name=%1").arg(ruleName), QStringLiteral("dir=in"), QStringLiteral("action=allow"), program,
         QStringLiteral("protocol=UDP"), QStringLiteral("enable=yes"), QStringLiteral("profile=any")},
        nullptr, kRuleChangeTimeoutMs, &exitCode);
    if (finished && exitCode != 0)
        qCWarning(lcFirewall) << "netsh refused to add the firewall rule, exit code" << exitCode;
    return finished && exitCode == 0;
}

void LaunchElevatedRuleAdd(const QString& programPath)
{
    const QString parameters = QStringLiteral("%1 \"%2\"").arg(commandLineSwitch(), programPath);
    switch (platform::startElevated(programPath, parameters)) {
    case platform::ElevationResult::Started:
        qCInfo(lcFirewall).noquote() << "started" << programPath << "elevated to add its firewall rule";
        break;
    case platform::ElevationResult::Refused:
        qCInfo(lcFirewall).noquote() << "elevation declined; not asking again for" << programPath;
        QSettings(settingsOrganisation(), settingsApplication()).setValue(declinedKey(programPath), true);
        break;
    case platform::ElevationResult::Failed:
        // Not the user's answer: the next start tries again.
        qCWarning(lcFirewall).noquote() << "could not start" << programPath << "elevated to add its firewall rule";
        break;
    }
}

void EnsureFirewallRule(const QString& programPath)
{
    if (FirewallRuleExists(programPath))
        return;
    QSettings settings(settingsOrganisation(), settingsApplication());
    if (settings.value(declinedKey(programPath), false).toBool())
        return;
    if (!settings.value(nativePromptGivenKey(programPath), false).toBool()) {
        // On this first start the system shows its own firewall prompt when the program first uses the
        // network; elevation is only asked for if that did not bring a rule.
        settings.setValue(nativePromptGivenKey(programPath), true);
        return;
    }
    qCInfo(lcFirewall).noquote() << "no inbound firewall rule for" << programPath << "- asking for elevation";
    startDetached([programPath] { LaunchElevatedRuleAdd(programPath); }, "the elevated firewall rule addition");
}

void StartFirewallCheck()
{
    if (!platform::hasProgramFirewallRules())
        return; // no netsh and no rule to keep: nothing to check, and nothing worth a warning
    const QString programPath = platform::executablePath();
    if (programPath.isEmpty()) {
        qCWarning(lcFirewall) << "the program's own path is unknown: firewall rule not checked";
        return;
    }
    startDetached([programPath] { EnsureFirewallRule(programPath); }, "the firewall rule check");
}

bool HandleFirewallCommandLine(int& exitCode)
{
    const std::optional<QStringList> arguments = platform::processArguments();
    if (!arguments || arguments->size() < 3 || arguments->at(1) != commandLineSwitch())
        return false;
    const QString& programPath = arguments->at(2);
    exitCode = AddFirewallRule(FirewallRuleName(programPath), programPath) ? 0 : 1;
    return true;
}

} // namespace krv
