#pragma once

#include "cli/TerminalDialogs.h"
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
    bool ok = false;
    bool stopped = false; // Ctrl-C came before the board finished
    QString message;      // the last message the drivers raised for the board, or the state it was left in
    qint64 elapsedMs = 0;
};

// One operation on many boards at once: one thread per board (at most `jobs` at a time, 0: all), each with
// its own controller and so its own link and pacing. A board that is slow or fails holds up no other. Ctrl-C
// asks every running board to stop at its next block boundary and starts no waiting one.
class Fleet
{
public:
    // Runs the driver call on the board's controller (on the board's thread) and says whether it succeeded,
    // judged from its result and what the drivers raised (`log`).
    using Job = std::function<bool(KRVController& board, const BoardLog& log)>;

    Fleet(Console& console, QString operation, QString stoppedState);

    QList<BoardResult> run(const QList<DeviceRecord>& boards, int jobs, const Job& job);

private:
    Console& m_console;
    QString m_operation;
    QString m_stoppedState;
};

// The summary table printed after an operation on boards.
QString summaryTable(const QList<BoardResult>& results);
// One JSON object (without line break) for a result: board, operation, ok, message, elapsed_ms.
QString resultJson(const BoardResult& result);
// 0 when every board succeeded, 130 when Ctrl-C stopped any, else 1.
int exitCodeFor(const QList<BoardResult>& results);

} // namespace krv::cli
