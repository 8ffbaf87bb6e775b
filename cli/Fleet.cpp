#include "cli/Fleet.h"

#include "cli/Console.h"
#include "cli/Terminal.h"
#include "comm/KRVController.h"
#include "comm/Stopwatch.h"
#include "controllers/CreateController.h"
#include "cli/Targets.h"
#include "seams/Clock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace krv::cli {

namespace {

constexpr int kLiveRedrawMs = 200;
constexpr int kInterruptPollMs = 50;

// What the main thread shows of a board while its thread works.
struct BoardState
{
    enum Phase { Waiting, Running, Finished };
    std::atomic<int> phase{Waiting};
    std::atomic<int> range{0};
    std::atomic<int> value{0};
    Stopwatch clock;
    BoardResult result;
};

QString seconds(qint64 milliseconds)
{
    return QStringLiteral("%1 s").arg(double(milliseconds) / 1000.0, 0, 'f', 1);
}

QString liveLine(const QString& board, BoardState& state, const QString& operation)
{
    switch (state.phase.load()) {
    case BoardState::Waiting:
        return QStringLiteral("%1  %2  waiting").arg(board, operation);
    case BoardState::Finished:
        return QStringLiteral("%1  %2  %3").arg(board, operation,
                                                state.result.ok ? QStringLiteral("done") : QStringLiteral("failed"));
    default:
        break;
    }
    const int range = state.range.load();
    const int value = qMin(state.value.load(), range);
    const int percent = range > 0 ? value * 100 / range : 0;
    return QStringLiteral("%1  %2  %3%  %4/%5 blocks  %6")
        .arg(board, operation)
        .arg(percent, 3)
        .arg(value)
        .arg(range)
        .arg(seconds(qint64(state.clock.elapsedMs())));
}

// Lets at most `limit` boards work at once; a board waiting for its turn gives up when Ctrl-C comes.
class Turns
{
public:
    explicit Turns(int limit) : m_free(limit) {}

    bool take()
    {
        std::unique_lock lock(m_mutex);
        while (m_free == 0) {
            if (interruptRequested())
                return false;
            m_released.wait_for(lock, std::chrono::milliseconds(kInterruptPollMs));
        }
        if (interruptRequested())
            return false;
        --m_free;
        return true;
    }
    void give()
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_free;
        }
        m_released.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    int m_free;
};

} // namespace

Fleet::Fleet(Console& console, QString operation, QString stoppedState)
    : m_console(console), m_operation(std::move(operation)), m_stoppedState(std::move(stoppedState))
{
}

QList<BoardResult> Fleet::run(const QList<DeviceRecord>& boards, int jobs, const Job& job)
{
    const qsizetype count = boards.size();
    // The controllers are made here and stay here; each board's thread only runs its calls.
    std::vector<std::unique_ptr<KRVController>> controllers;
    std::vector<std::unique_ptr<BoardState>> states;
    for (const DeviceRecord& record : boards) {
        controllers.push_back(createController(identityOf(record)));
        auto state = std::make_unique<BoardState>();
        state->result.board = QString::fromStdString(record.ipAddress);
        state->result.model = QString::fromStdString(record.hardware);
        state->result.operation = m_operation;
        BoardState* shown = state.get();
        KRVController* controller = controllers.back().get();
        QObject::connect(
            controller, &KRVController::progressRangeChanged, controller, [shown](int max) { shown->range = max; },
            Qt::DirectConnection);
        QObject::connect(
            controller, &KRVController::progressValueChanged, controller, [shown](int value) { shown->value = value; },
            Qt::DirectConnection);
        states.push_back(std::move(state));
    }

    Turns turns(jobs > 0 ? jobs : int(qMax<qsizetype>(count, 1)));
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        threads.emplace_back([this, &turns, &finished, &job, controller = controllers[size_t(i)].get(),
                              state = states[size_t(i)].get()] {
            BoardResult& result = state->result;
            if (!turns.take()) {
                result.stopped = true;
                result.message = QStringLiteral("not started: nothing was sent to it");
                state->phase = BoardState::Finished;
                ++finished;
                return;
            }
            BoardLog log{result.board, {}};
            state->clock.start();
            state->phase = BoardState::Running;
            if (!m_console.isTerminal())
                m_console.note(result.board, QStringLiteral("%1 started").arg(m_operation));
            {
                const TerminalDialogs::Scope scope(log);
                const BoardLink::Use use(controller->link());
                result.ok = use.granted() && job(*controller, log);
            }
            result.elapsedMs = qint64(state->clock.elapsedMs());
            result.message = log.lastText();
            if (!result.ok && controller->link().stopRequested()) {
                result.stopped = true;
                result.message = m_stoppedState;
            }
            turns.give();
            state->phase = BoardState::Finished;
            if (!m_console.isTerminal())
                m_console.note(result.board, QStringLiteral("%1 %2 after %3")
                                                 .arg(m_operation,
                                                      result.ok        ? QStringLiteral("done")
                                                      : result.stopped ? QStringLiteral("stopped")
                                                                       : QStringLiteral("failed"),
                                                      seconds(result.elapsedMs)));
            ++finished;
        });
    }

    // The main thread watches: Ctrl-C and, on a terminal, the live lines.
    bool stopping = false;
    int sinceRedraw = kLiveRedrawMs;
    while (finished.load() < count) {
        if (!stopping && interruptRequested()) {
            stopping = true;
            m_console.note(QString(), QStringLiteral("stopping every board at its next block"));
            for (const auto& controller : controllers)
                controller->link().requestStop();
        }
        if (m_console.isTerminal() && sinceRedraw >= kLiveRedrawMs) {
            QStringList lines;
            for (qsizetype i = 0; i < count; ++i)
                lines.append(liveLine(states[size_t(i)]->result.board, *states[size_t(i)], m_operation));
            m_console.setLiveLines(lines);
            sinceRedraw = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kInterruptPollMs));
        sinceRedraw += kInterruptPollMs;
    }
    for (std::thread& thread : threads)
        thread.join();
    m_console.setLiveLines({});

    QList<BoardResult> results;
    for (const auto& state : states)
        results.append(state->result);
    return results;
}

QString summaryTable(const QList<BoardResult>& results)
{
    QList<QStringList> rows{{QStringLiteral("BOARD"), QStringLiteral("MODEL"), QStringLiteral("OPERATION"),
                             QStringLiteral("RESULT"), QStringLiteral("TIME"), QStringLiteral("MESSAGE")}};
    for (const BoardResult& result : results) {
        const QString outcome = result.ok        ? QStringLiteral("ok")
                                : result.stopped ? QStringLiteral("stopped")
                                                 : QStringLiteral("FAILED");
        QString message = result.message;
        message.replace(u'\n', u' ');
        rows.append({result.board, result.model, result.operation, outcome, seconds(result.elapsedMs), message});
    }
    return alignedColumns(rows);
}

QString resultJson(const BoardResult& result)
{
    const QJsonObject object{{QStringLiteral("board"), result.board},
                             {QStringLiteral("operation"), result.operation},
                             {QStringLiteral("ok"), result.ok},
                             {QStringLiteral("message"), result.message},
                             {QStringLiteral("elapsed_ms"), result.elapsedMs}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

int exitCodeFor(const QList<BoardResult>& results)
{
    bool failed = false;
    for (const BoardResult& result : results) {
        if (result.stopped)
            return 130;
        failed = failed || !result.ok;
    }
    return failed ? 1 : 0;
}

} // namespace krv::cli
