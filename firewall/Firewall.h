#pragma once

#include <QString>

// The inbound firewall rule that lets the boards' UDP replies reach the program. All firewall work goes
// through netsh.exe; the program never talks to the firewall directly.
//
// Per executable path, across starts: no rule and no marks -> the first start only marks that the
// system's own firewall prompt has had its chance -> every later start without a rule asks for elevation
// and runs a second instance in the command-line mode, which re-creates the rule -> a refused elevation is
// remembered and never asked for again -> once a rule for the path exists, nothing is done.
namespace krv {

// "KRV Device Manager", with " (Debug)" or " (Release)" when the path runs through such a folder.
QString FirewallRuleName(const QString& programPath);

// Whether netsh lists any inbound rule that mentions `programPath` (letter case ignored). A failed or
// hung netsh counts as no rule. Blocks for up to 20 s.
bool FirewallRuleExists(const QString& programPath);

// Removes the inbound rules for `programPath` and adds one that allows its UDP traffic. Needs
// administrator rights; true when netsh added the rule. Blocks for up to 2 x 15 s.
bool AddFirewallRule(const QString& ruleName, const QString& programPath);

// Starts this program elevated in the command-line mode for `programPath`, and remembers a refusal so that
// the user is not asked again. Does not wait for the elevated instance.
void LaunchElevatedRuleAdd(const QString& programPath);

// The background check of a GUI start (see above). Runs on its own thread; touches no GUI object.
void EnsureFirewallRule(const QString& programPath);

// Starts EnsureFirewallRule for the running executable on a detached thread and returns at once.
void StartFirewallCheck();

// The command-line mode "--add-firewall-rule <program path>", run by the elevated second instance.
// Returns whether the command line asked for it; then `exitCode` is 0 when the rule was added, else 1.
bool HandleFirewallCommandLine(int& exitCode);

} // namespace krv
