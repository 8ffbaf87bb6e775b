#pragma once

#include "comm/Outcome.h"
#include "protocol/DeviceRecord.h"

#include <QList>
#include <QString>

#include <functional>

namespace krv {
class KRVController;
}

namespace krv::cli {

class Console;

// One board's outcome, as the summary and the JSON lines report it.
struct BoardResult
{
    QString board;
    QString model;
    QString operation;
    Outcome::Kind outcome = Outcome::Kind::NoAnswer;
    QString message; // the outcome's words, or the state a stop left the board in
    qint64 elapsedMs = 0;

    // Not a failure: done, unchanged, or sent without an answer (unconfirmed).
    bool ok() const { return !Outcome::of(outcome).failed(); }
    bool stopped() const { return outcome == Outcome::Kind::Stopped; }
};

// Runs one operation on many boards at once through the core's fleet (one thread and one link per board, at
// most `jobs` at a time, 0: all) and shows it on the console: live lines on a terminal, a line per start and
// end otherwise. Ctrl-C asks every running board to stop at its next block and starts no waiting one.
// What the drivers raise for a board is printed with the board's address.
class FleetReport
{
public:
    using Job = std::function<Outcome(KRVController& board)>;

    // `stoppedState`: what a board stopped by Ctrl-C is left as ("left in the boot loader: program it
    // again"), for the report.
    FleetReport(Console& console, QString operation, QString stoppedState);

    QList<BoardResult> run(const QList<DeviceRecord>& boards, int jobs, const Job& job);

private:
    Console& m_console;
    QString m_operation;
    QString m_stoppedState;
};

// The summary table printed after an operation on boards.
QString summaryTable(const QList<BoardResult>& results);
// One JSON object (without line break) for a result: board, operation, ok, outcome, message, elapsed_ms.
QString resultJson(const BoardResult& result);
// 0 when no board failed, 130 when Ctrl-C stopped any, else 1.
int exitCodeFor(const QList<BoardResult>& results);

} // namespace krv::cli
