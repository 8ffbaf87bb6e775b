/*
 * Shared steps of the krvctl commands: the checks made before anything is sent (file readability,
 * image size, confirmation flags, consent for several boards), the scan-and-select that turns
 * options into targets, and the printing of a dry-run plan or of results together with the exit
 * status. The handlers in Commands.cpp call withPositionalBoards, the file checks and
 * confirmedUpFront before the scan, then findTargets and refusedForMany, and end with reportPlan
 * or report. Each check that stops a run writes its reason through Console::note and returns
 * either nothing or an exit status, so the caller only has to pick the status to return.
 */
#include "cli/CommandSupport.h"

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Terminal.h"
#include "firmware/FirmwareImage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace krv::cli {

int reportPlan(const Options& options, Console& console, const QList<PlannedAction>& plan)
{
    // One refused step makes the whole plan fail even when every other step would go ahead; the
    // loop still runs to the end so that every step gets printed.
    bool refused = false;
    // The header row is built for JSON output too, where the rows are collected but never printed.
    QList<QStringList> rows{{QStringLiteral("BOARD"), QStringLiteral("MODEL"), QStringLiteral("OPERATION"),
                             QStringLiteral("WOULD"), QStringLiteral("MESSAGE")}};
    for (const PlannedAction& step : plan) {
        refused = refused || step.refused();
        // With --json each step is printed as it is met, as one compact object per line, and
        // dry_run is always true so these lines can be told apart from the result lines of report.
        if (options.json) {
            const QJsonObject object{{QStringLiteral("board"), step.board},
                                     {QStringLiteral("model"), step.model},
                                     {QStringLiteral("operation"), step.operation},
                                     {QStringLiteral("dry_run"), true},
                                     {QStringLiteral("action"), step.action},
                                     {QStringLiteral("message"), step.message}};
            console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        }
        rows.append({step.board, step.model, step.operation, step.action, step.message});
    }
    // The table is printed once, after the loop, so alignedColumns can size each column from all
    // of the rows.
    if (!options.json)
        console.out(alignedColumns(rows));
    console.note(QString(), QStringLiteral("%1: dry run: nothing was sent but the scan").arg(options.command));
    // Example: a plan of three steps with one "refuse" is still printed in full, and the run ends
    // with kExitFailed.
    return refused ? kExitFailed : kExitOk;
}

namespace {

// "flash: 3 programmed, 1 unchanged, 1 failed": the outcomes counted, in the order of the kinds.
QString countsLine(const QString& command, const QList<BoardResult>& results)
{
    int done = 0;
    int unchanged = 0;
    int unconfirmed = 0;
    int stopped = 0;
    int failed = 0;
    // Every kind other than the four named here, such as Refused or NoAnswer, is counted as
    // failed.
    for (const BoardResult& result : results) {
        switch (result.outcome) {
        case Outcome::Kind::Done:
            ++done;
            break;
        case Outcome::Kind::Unchanged:
            ++unchanged;
            break;
        case Outcome::Kind::Unconfirmed:
            ++unconfirmed;
            break;
        case Outcome::Kind::Stopped:
            ++stopped;
            break;
        default:
            ++failed;
            break;
        }
    }
    // flash and fpga say "programmed" and the other commands say "done". flash always shows its
    // unchanged count, the others show it only when it is non-zero, and the failed count is always
    // shown. Example: verify with 2 done and 1 refused gives "verify: 2 done, 1 failed".
    const bool programs = command == u"flash" || command == u"fpga";
    QStringList parts{QStringLiteral("%1 %2").arg(done).arg(programs ? QStringLiteral("programmed")
                                                                     : QStringLiteral("done"))};
    if (unchanged > 0 || command == u"flash")
        parts.append(QStringLiteral("%1 unchanged").arg(unchanged));
    if (unconfirmed > 0)
        parts.append(QStringLiteral("%1 unconfirmed").arg(unconfirmed));
    parts.append(QStringLiteral("%1 failed").arg(failed));
    if (stopped > 0)
        parts.append(QStringLiteral("%1 stopped").arg(stopped));
    return QStringLiteral("%1: %2").arg(command, parts.join(QStringLiteral(", ")));
}

} // namespace

int report(const Options& options, Console& console, const QList<BoardResult>& results)
{
    // JSON output gives one line per result and no table; the count line follows in both forms.
    if (options.json) {
        for (const BoardResult& result : results)
            console.out(resultJson(result));
    } else {
        console.out(summaryTable(results));
    }
    console.note(QString(), countsLine(options.command, results));
    // Interrupted, the run ends with the signal's status even when every board got to the end.
    const int status = exitCodeFor(results);
    return status == kExitInterrupted || interruptRequested() ? interruptedStatus() : status;
}

std::optional<Targets> findTargets(const Options& options, Console& console,
                                   std::optional<BoardOperation> operation)
{
    // Checked before the scan, so a command with no target named sends nothing at all, not even
    // the scan.
    if (!options.all && options.boards.isEmpty()) {
        console.note(QString(), QStringLiteral("%1: name the boards with --board IP or --all").arg(options.command));
        return std::nullopt;
    }
    const ScanResult scan = findBoards(options, console);
    // A scan error is only reported here: selection still goes ahead with whatever records came
    // back.
    if (!scan.error.isEmpty())
        console.note(QString(), scan.error);
    // An interrupt during the scan ends here with nothing, and callers tell this apart from a
    // usage error by asking interruptRequested again.
    if (interruptRequested())
        return std::nullopt;
    Targets targets = selectTargets(options, scan.records, operation);
    // Boards that were named but missed the scan are noted without stopping the run; runFleet
    // later adds them to the results as NoAnswer.
    for (const QString& board : std::as_const(targets.missing))
        console.note(board, QStringLiteral("did not answer the scan"));
    for (const QString& leftOut : std::as_const(targets.leftOut))
        console.note(QString(), leftOut);
    // A selection error voids the whole selection, even when some of the boards were fine.
    if (!targets.error.isEmpty()) {
        console.note(QString(), QStringLiteral("%1: nothing but the scan was sent: %2").arg(options.command, targets.error));
        return std::nullopt;
    }
    if (targets.boards.isEmpty()) {
        console.note(QString(), QStringLiteral("%1: no board matches the targets").arg(options.command));
        return std::nullopt;
    }
    return targets;
}

std::optional<Options> withPositionalBoards(const Options& options, qsizetype first, Console& console)
{
    // The changes are made to a copy, so the caller's options stay as they were typed.
    Options moved = options;
    const QStringList extra = options.positional.mid(first);
    moved.positional = options.positional.mid(0, first);
    for (const QString& text : extra) {
        const std::optional<QString> address = typedAddress(text);
        // One bad address rejects the whole command line, so no board is ever worked on from a
        // half-read list.
        if (!address) {
            console.note(QString(), QStringLiteral("%1: %2 is not a board address (four numbers 0 to 255)")
                                        .arg(options.command, text));
            return std::nullopt;
        }
        moved.boards.append(*address);
    }
    // This is checked after the move, so --all is refused together with either --board or a
    // positional address.
    if (moved.all && !moved.boards.isEmpty()) {
        console.note(QString(), QStringLiteral("give either board addresses or --all, not both"));
        return std::nullopt;
    }
    return moved;
}

bool confirmedUpFront(const Options& options, Console& console, const QString& what)
{
    // --dry-run counts as confirmed because only the scan goes out, and --interactive lets the run
    // go on to the point where the question is asked.
    if (options.yes || options.interactive || options.dryRun)
        return true;
    console.note(QString(), QStringLiteral("%1: nothing was sent. %2 asks for confirmation: give --yes to confirm "
                                           "(or --interactive to be asked, or --dry-run to see what would be sent).")
                                .arg(options.command, what));
    return false;
}

std::optional<int> refusedForMany(const Options& options, Console& console, const QList<DeviceRecord>& boards,
                                  const QString& what)
{
    // A single named board needs no extra consent, but --all needs it even when the scan finds
    // only one board.
    if (options.yes || options.dryRun || (!options.all && boards.size() <= 1))
        return std::nullopt;
    QStringList addresses;
    for (const DeviceRecord& board : boards)
        addresses.append(QString::fromStdString(board.ipAddress));
    const QString touched = QStringLiteral("%1 %2 board(s): %3")
                                .arg(what)
                                .arg(boards.size())
                                .arg(addresses.join(QStringLiteral(", ")));
    if (options.interactive) {
        // One question for the whole run: the operations themselves may ask nothing (a restart).
        if (console.ask(QString(), QStringLiteral("%1: %2?").arg(options.command, touched)).value_or(false))
            return std::nullopt;
        console.note(QString(), QStringLiteral("%1: declined: nothing but the scan was sent").arg(options.command));
        // A declined or unanswered question, which value_or turns into false, ends as a failure
        // and not as a usage error, so it gets a different status from the refusal below.
        return kExitFailed;
    }
    console.note(QString(), QStringLiteral("%1: nothing but the scan was sent. It would %2. Give --yes to go ahead "
                                           "(or --interactive to be asked, or --dry-run to see what would be sent).")
                                .arg(options.command, touched));
    return kExitUsage;
}

QString unreadableFile(const QString& path)
{
    const QFileInfo info(path);
    // Existence and the folder case are checked first because they give clearer messages; the open
    // error, with Qt's own reason, is the fallback.
    if (!info.exists())
        return QStringLiteral("%1: no such file").arg(path);
    if (info.isDir())
        return QStringLiteral("%1: a folder, not a file").arg(path);
    // The file is opened only to prove that it can be read, and it is closed when file goes out of
    // scope.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return QString();
}

QString unusableImage(const QString& path)
{
    if (const QString unreadable = unreadableFile(path); !unreadable.isEmpty())
        return unreadable;
    FirmwareImage image; // a scratch copy: the drivers load the image again, with their own checks
    switch (image.readFile(path)) {
    case FirmwareImage::ReadResult::Read:
        return QString();
    case FirmwareImage::ReadResult::OpenFailed:
        return QStringLiteral("%1: cannot be read").arg(path);
    case FirmwareImage::ReadResult::NoData:
        return QStringLiteral("%1: no firmware image: the file is empty or holds no data after its header").arg(path);
    case FirmwareImage::ReadResult::TooLarge:
        return QStringLiteral("%1: too large for a firmware image").arg(path);
    case FirmwareImage::ReadResult::Misaligned:
        return QStringLiteral("%1: no firmware image: its size is not a multiple of 4 bytes").arg(path);
    }
    // Reached only if readFile returns a value outside the listed cases, in which case the image
    // counts as usable.
    return QString();
}

int interruptedStatus()
{
    const int status = interruptExitStatus();
    // A zero status is never returned: it falls back to kExitInterrupted, so an interrupted run
    // never exits as a success.
    return status != 0 ? status : kExitInterrupted;
}

} // namespace krv::cli
