#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace krv::cli {

// One krvctl invocation as typed: the subcommand, its arguments and its flags, checked for form (addresses
// are four decimal numbers, models four hex digits) but not yet against the network.
struct Options
{
    QString command; // "scan", "flash", ...; empty with --version or a bare --help
    QStringList positional;
    QStringList boards; // --board, normalised to dotted decimal
    bool all = false;
    QString model; // --model, upper case
    QString mode;  // --mode: "FW" or "BL"
    QString adapter;
    bool json = false;
    bool yes = false;
    bool reboot = false;
    bool slow = false;
    bool interactive = false;
    bool dryRun = false;      // --dry-run: the scan, then what would be sent to each target; nothing else goes out
    bool switchFirst = false; // --switch: boards running their firmware go into their boot loader first
    bool ifDifferent = false; // --if-different: boards already running the image are left alone
    bool help = false;
    bool version = false;
    int jobs = 0; // 0: every target at once
    std::optional<int> seconds;
    std::optional<int> rounds; // --rounds: scan broadcasts; default 2 with --all, else 1
    QString outputDir;         // log --output
};

struct ParsedCommandLine
{
    Options options;
    QString error; // a usage error: the command line says nothing that can run
};

// `arguments` without the program name.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

// The help text of `command`, or the overview for an empty or unknown one.
QString helpText(const QString& command);

// The commands, in the order the overview lists them, and the options (without dashes) each one takes.
QStringList commandNames();
QStringList commandOptions(const QString& command);

// Dotted decimal for an address typed as four decimal numbers, or nothing.
std::optional<QString> typedAddress(const QString& text);

} // namespace krv::cli
