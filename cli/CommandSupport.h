#pragma once

#include "cli/Fleet.h"
#include "cli/Targets.h"

#include <QList>
#include <QString>

#include <optional>

namespace krv::cli {

class Console;
struct Options;

// What a command would do to one board, for --dry-run.
struct PlannedAction
{
    QString board;
    QString model;
    QString operation;
    QString action;  // "program", "switch-and-program", "skip", "refuse", "restart", ...
    QString message; // what would be sent, or why not
    bool refused() const { return action == u"refuse"; }
};

// Prints the plan (a table, or one JSON object per line) and returns the exit status: 1 when a target would
// be refused, else 0.
int reportPlan(const Options& options, Console& console, const QList<PlannedAction>& plan);

// Prints the results (a table and a count line, or one JSON object per line) and returns the exit status.
int report(const Options& options, Console& console, const QList<BoardResult>& results);

// Scans, then picks the boards the command works on. Nothing (after telling why) when the command must end
// with a usage error: a named board it cannot work on, or no board at all.
std::optional<Targets> findTargets(const Options& options, Console& console,
                                   std::optional<BoardOperation> operation);

// The options with the positional board addresses (from `first` on: after the file, for flash and fpga)
// moved to --board. Nothing, after telling why, when one is not an address.
std::optional<Options> withPositionalBoards(const Options& options, qsizetype first, Console& console);

// A command that asks a question before it sends anything (the power warning): without --yes or
// --interactive nothing is sent. Checked before the scan.
bool confirmedUpFront(const Options& options, Console& console, const QString& what);

// A command that changes boards, aimed at several of them or at --all: without --yes nothing is sent, and
// the boards it would touch are named (exit status 2); --interactive asks once for the run (declined: 1).
// Nothing when it may go ahead, else the exit status.
std::optional<int> refusedForMany(const Options& options, Console& console, const QList<DeviceRecord>& boards,
                                  const QString& what);

// Why the file at `path` cannot be used, or empty: checked before anything goes out, with the system's reason.
QString unreadableFile(const QString& path);
// The same for a firmware image, with the image's own size checks.
QString unusableImage(const QString& path);

// The exit status of a command stopped by a signal.
int interruptedStatus();

} // namespace krv::cli
