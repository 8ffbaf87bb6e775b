/*
 * Runs a job on each board through a Fleet worker per board while the calling thread watches.
 * Every 50 ms the watcher checks for an interrupt request, and on a terminal it redraws one live
 * line per board about every 200 ms. When output is not a terminal, each board's start and end are
 * printed as plain notes instead. Once the fleet finishes, its outcomes become BoardResult rows.
 * Those rows can be shown as an aligned summary table or as one compact JSON object each, and they
 * decide the exit status.
 */
#include "cli/Fleet.h"

#include "cli/Console.h"
#include "cli/Terminal.h"
#include "cli/TerminalDialogs.h"
#include "comm/KRVController.h"
#include "protocol/Ipv4.h"
#include "services/Fleet.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace krv::cli {

namespace {

// A redraw happens on every fourth poll.
constexpr int kLiveRedrawMs = 200;
constexpr int kInterruptPollMs = 50;

QString seconds(qint64 milliseconds)
{
    // For example, 1234 ms gives "1.2 s".
    return QStringLiteral("%1 s").arg(double(milliseconds) / 1000.0, 0, 'f', 1);
}

// One board's live line, in columns as wide as the widest address and operation of the run, so that the
// lines of a fleet line up.
QString liveLine(const Fleet& fleet, int index, const QString& operation, int boardWidth)
{
    const QString board = QString::fromStdString(fleet.board(index).ipAddress).leftJustified(boardWidth);
    switch (fleet.phase(index)) {
    case Fleet::Phase::Waiting:
        return QStringLiteral("%1  %2  waiting").arg(board, operation);
    case Fleet::Phase::Finished:
        return QStringLiteral("%1  %2  %3").arg(board, operation, outcomeKindName(fleet.outcome(index).kind));
    case Fleet::Phase::Running:
        break;
    }
    const int range = fleet.progressRange(index);
    // The value is clamped to the range, so the percentage never exceeds 100. With range 250 and
    // value 100, this gives " 40%  100/250 blocks": the count is padded to the range's three
    // digits.
    const int value = qMin(fleet.progressValue(index), range);
    // A range of 0 or less shows 0%, which avoids a division by zero.
    const int percent = range > 0 ? value * 100 / range : 0;
    const int countWidth = int(QString::number(range).size());
    return QStringLiteral("%1  %2  %3%  %4/%5 blocks  %6")
        .arg(board, operation)
        .arg(percent, 3)
        .arg(value, countWidth)
        .arg(range)
        .arg(seconds(fleet.elapsedMs(index)), 7);
}

} // namespace

FleetReport::FleetReport(Console& console, QString operation, QString stoppedState)
    : m_console(console), m_operation(std::move(operation)), m_stoppedState(std::move(stoppedState))
{
}

QList<BoardResult> FleetReport::run(const QList<DeviceRecord>& boards, int jobs, const Job& job)
{
    const int count = int(boards.size());
    QList<BoardResult> results(count);
    int boardWidth = 0;
    for (const DeviceRecord& board : boards)
        boardWidth = qMax(boardWidth, int(board.ipAddress.size()));
    // The lambda runs on the workers' threads. console and job are captured by reference, which
    // holds only because run waits for the fleet to finish before returning; operation is copied.
    Console& console = m_console;
    const QString operation = m_operation;
    // Each board's thread names its board for what the drivers raise, and notes its start and end when no
    // live lines show them.
    Fleet fleet(boards, jobs, [&console, &job, operation](KRVController& board) {
        const QString address = QString::fromStdString(ipv4::format(board.boardAddress()));
        BoardLog log{address, {}};
        if (!console.isTerminal())
            console.note(address, QStringLiteral("%1 started").arg(operation));
        Outcome outcome;
        {
            // The scope covers only the job's call. If the job leaves its message empty, the log's
            // last text becomes the message.
            const TerminalDialogs::Scope scope(log);
            outcome = job(board);
        }
        if (outcome.message.isEmpty())
            outcome.message = log.lastText();
        return outcome;
    });
    fleet.start();

    // This thread watches: Ctrl-C and, on a terminal, the live lines.
    bool stopping = false;
    // Starting at the redraw interval makes the first poll draw the live lines at once.
    int sinceRedraw = kLiveRedrawMs;
    for (;;) {
        const bool finished = fleet.waitForFinished(kInterruptPollMs);
        // The flag ensures the stop note is printed and requestStop is called only once, however
        // long the interrupt stays pending.
        if (!stopping && interruptRequested()) {
            stopping = true;
            m_console.note(QString(), QStringLiteral("stopping every board at its next block"));
            fleet.requestStop();
        }
        // The finishing pass draws once more even if the interval has not elapsed; the block is
        // then cleared after the loop.
        if (m_console.isTerminal() && (sinceRedraw >= kLiveRedrawMs || finished)) {
            QStringList lines;
            for (int i = 0; i < count; ++i)
                lines.append(liveLine(fleet, i, m_operation, boardWidth));
            m_console.setLiveLines(lines);
            sinceRedraw = 0;
        }
        if (finished)
            break;
        sinceRedraw += kInterruptPollMs;
    }
    m_console.setLiveLines({});

    const QList<BoardOutcome> outcomes = fleet.outcomes();
    for (int i = 0; i < count; ++i) {
        const BoardOutcome& ended = outcomes.at(i);
        BoardResult& result = results[i];
        result.board = QString::fromStdString(ended.board.ipAddress);
        result.model = QString::fromStdString(ended.board.hardware);
        result.operation = m_operation;
        result.outcome = ended.outcome.kind;
        result.message = ended.outcome.message;
        result.elapsedMs = ended.elapsedMs;
        // Boards stopped after they started get the stopped-state text when one was given. Boards
        // that never started keep their own message.
        if (result.stopped() && ended.started)
            result.message = m_stoppedState.isEmpty() ? result.message : m_stoppedState;
        // Only boards that started get an end note, matching the start note printed from their
        // worker.
        if (!m_console.isTerminal() && ended.started)
            m_console.note(result.board, QStringLiteral("%1 %2 after %3")
                                             .arg(m_operation, result.ok() ? QStringLiteral("done")
                                                                           : outcomeKindName(result.outcome),
                                                  seconds(result.elapsedMs)));
    }
    return results;
}

QString summaryTable(const QList<BoardResult>& results)
{
    QList<QStringList> rows{{QStringLiteral("BOARD"), QStringLiteral("MODEL"), QStringLiteral("OPERATION"),
                             QStringLiteral("RESULT"), QStringLiteral("TIME"), QStringLiteral("MESSAGE")}};
    for (const BoardResult& result : results) {
        // Done shows as "ok", other non-failing kinds in lower case, and failures in upper case.
        const QString outcome = result.outcome == Outcome::Kind::Done ? QStringLiteral("ok")
                                : result.ok()                         ? outcomeKindName(result.outcome)
                                                                      : outcomeKindName(result.outcome).toUpper();
        QString message = result.message;
        // Line breaks become spaces so each result fills exactly one table row.
        message.replace(u'\n', u' ');
        rows.append({result.board, result.model, result.operation, outcome, seconds(result.elapsedMs), message});
    }
    return alignedColumns(rows);
}

QString resultJson(const BoardResult& result)
{
    const QJsonObject object{{QStringLiteral("board"), result.board},
                             {QStringLiteral("model"), result.model},
                             {QStringLiteral("operation"), result.operation},
                             {QStringLiteral("ok"), result.ok()},
                             {QStringLiteral("outcome"), outcomeKindName(result.outcome)},
                             {QStringLiteral("message"), result.message},
                             {QStringLiteral("elapsed_ms"), result.elapsedMs}};
    // Compact output keeps each result on a single line.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Any stopped result returns 130 immediately, even if an earlier board failed. Otherwise one
// result that is not ok gives 1, and an empty list gives 0.
int exitCodeFor(const QList<BoardResult>& results)
{
    bool failed = false;
    for (const BoardResult& result : results) {
        if (result.stopped())
            return 130;
        failed = failed || !result.ok();
    }
    return failed ? 1 : 0;
}

} // namespace krv::cli
