/*
 * Runs one job on many boards in parallel, one thread per board. A count of free turns, guarded by
 * the mutex and signalled through `changed`, limits how many boards run at once. Each board's
 * state lives in a BoardRun, whose atomics the board's thread writes and the front end reads from
 * its own thread. The constructor creates the controllers and hooks their progress signals,
 * start() launches the threads, requestStop() sets the stop flag and asks every link to stop, and
 * the destructor stops a run still going and joins the threads.
 */
#include "services/Fleet.h"

#include "comm/KRVController.h"
#include "comm/Stopwatch.h"
#include "controllers/CreateController.h"
#include "services/BoardScan.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace krv {

namespace {

// `result` is written only by the board's thread, before finish() counts the board under the
// mutex; readers use it once all boards are counted as finished.
struct BoardRun
{
    DeviceRecord record;
    std::unique_ptr<KRVController> controller;
    // Holds a Fleet::Phase value stored as an int so that it can be atomic.
    std::atomic<int> phase{int(Fleet::Phase::Waiting)};
    std::atomic<int> range{0};
    std::atomic<int> value{0};
    std::atomic<qint64> elapsedMs{0};
    Stopwatch clock;
    BoardOutcome result;
};

} // namespace

struct Fleet::State
{
    Job job;
    int jobs = 0;
    std::vector<std::unique_ptr<BoardRun>> boards;
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed; // a turn was given back, a board finished, or stop was asked
    // freeTurns starts at `jobs`; takeTurn takes one and finish() gives it back. `finished` counts
    // boards done, stopped ones included.
    int freeTurns = 0;
    int finished = 0;

    // Waits for a turn; false when stop came first.
    bool takeTurn()
    {
        std::unique_lock lock(mutex);
        // Wakes when a turn is free or a stop was asked; stop wins even when a turn is free, so no
        // board starts after requestStop.
        changed.wait(lock, [this] { return freeTurns > 0 || stop.load(); });
        if (stop.load())
            return false;
        --freeTurns;
        return true;
    }

    void finish(BoardRun& board, bool turnTaken)
    {
        // Phase is set before `finished` is counted under the mutex, so a reader who sees all
        // boards finished also sees each board's Finished phase.
        board.phase = int(Phase::Finished);
        {
            const std::lock_guard lock(mutex);
            // Only a board that took a turn gives one back; a board stopped while waiting never
            // held a turn.
            if (turnTaken)
                ++freeTurns;
            ++finished;
        }
        changed.notify_all();
    }

    void run(BoardRun& board)
    {
        BoardOutcome& result = board.result;
        // A board stopped before its turn keeps started false and elapsedMs 0.
        if (!takeTurn()) {
            result.outcome = Outcome::of(Outcome::Kind::Stopped, QStringLiteral("not started: nothing was sent to it"));
            finish(board, false);
            return;
        }
        board.clock.start();
        board.phase = int(Phase::Running);
        result.started = true;
        {
            KRVController& controller = *board.controller;
            // Use holds the link for as long as the job runs; if it is not granted, the job is not
            // run and the board is reported as BadInput.
            const BoardLink::Use use(controller.link());
            // A leftover stop request is cleared first, then stop is checked again, so a
            // requestStop that landed between takeTurn and this reset still reaches the link.
            controller.link().clearStopRequest();
            if (stop.load()) // asked between the turn and the link's reset: the board is not touched
                controller.link().requestStop();
            result.outcome = use.granted() ? job(controller)
                                           : Outcome::of(Outcome::Kind::BadInput,
                                                         QStringLiteral("another operation holds the board"));
        }
        // The total time is stored in the atomic before finish() sets Finished, so
        // elapsedMs(index) reads the final value once the phase shows Finished.
        result.elapsedMs = qint64(board.clock.elapsedMs());
        board.elapsedMs = result.elapsedMs;
        finish(board, true);
    }
};

Fleet::Fleet(const QList<DeviceRecord>& boards, int jobs, Job job) : d(std::make_unique<State>())
{
    d->job = std::move(job);
    // A jobs value of 0 or less means as many turns as boards, and at least one. For example, 5
    // boards with jobs 0 get 5 turns, and with jobs 2 they get 2.
    d->jobs = jobs > 0 ? jobs : int(qMax<qsizetype>(boards.size(), 1));
    d->freeTurns = d->jobs;
    for (const DeviceRecord& record : boards) {
        auto board = std::make_unique<BoardRun>();
        board->record = record;
        board->result.board = record;
        // The controllers are made here and stay on this thread; each board's thread only runs its calls.
        board->controller = createController(identityOf(record));
        BoardRun* shown = board.get();
        KRVController* controller = board->controller.get();
        // A direct connection runs the lambda on the emitting thread, which is the board's thread,
        // and the lambda writes only atomics.
        QObject::connect(
            controller, &KRVController::progressRangeChanged, controller, [shown](int max) { shown->range = max; },
            Qt::DirectConnection);
        QObject::connect(
            controller, &KRVController::progressValueChanged, controller, [shown](int value) { shown->value = value; },
            Qt::DirectConnection);
        d->boards.push_back(std::move(board));
    }
}

Fleet::~Fleet()
{
    // A run still going is stopped first, so the joins do not wait out the whole job; if start()
    // was never called, there are no threads to join.
    if (!d->threads.empty() && !isFinished())
        requestStop();
    for (std::thread& thread : d->threads)
        thread.join();
}

void Fleet::start()
{
    // A second call does nothing, so each board is run at most once.
    if (!d->threads.empty())
        return;
    d->threads.reserve(d->boards.size());
    for (const auto& board : d->boards)
        d->threads.emplace_back([state = d.get(), run = board.get()] { state->run(*run); });
}

void Fleet::requestStop()
{
    {
        const std::lock_guard lock(d->mutex);
        // Setting stop under the mutex means a thread in takeTurn cannot check the predicate, miss
        // the flag, and then sleep through the notify.
        d->stop = true;
    }
    for (const auto& board : d->boards)
        board->controller->link().requestStop();
    d->changed.notify_all();
}

bool Fleet::stopRequested() const
{
    return d->stop.load();
}

int Fleet::boardCount() const
{
    return int(d->boards.size());
}

const DeviceRecord& Fleet::board(int index) const
{
    return d->boards[size_t(index)]->record;
}

KRVController& Fleet::controller(int index) const
{
    return *d->boards[size_t(index)]->controller;
}

Fleet::Phase Fleet::phase(int index) const
{
    return Phase(d->boards[size_t(index)]->phase.load());
}

int Fleet::progressRange(int index) const
{
    return d->boards[size_t(index)]->range.load();
}

int Fleet::progressValue(int index) const
{
    return d->boards[size_t(index)]->value.load();
}

qint64 Fleet::elapsedMs(int index) const
{
    const BoardRun& board = *d->boards[size_t(index)];
    // Waiting boards read 0, running boards read their live clock, and finished boards read the
    // stored total.
    switch (Phase(board.phase.load())) {
    case Phase::Waiting:
        return 0;
    case Phase::Running:
        return qint64(board.clock.elapsedMs());
    case Phase::Finished:
        break;
    }
    return board.elapsedMs.load();
}

const Outcome& Fleet::outcome(int index) const
{
    return d->boards[size_t(index)]->result.outcome;
}

bool Fleet::isFinished() const
{
    const std::lock_guard lock(d->mutex);
    return d->finished == int(d->boards.size());
}

bool Fleet::waitForFinished(int timeoutMs)
{
    std::unique_lock lock(d->mutex);
    // Returns true at once if every board has already finished; on timeout it returns the
    // predicate's current value.
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return d->finished == int(d->boards.size()); });
}

QList<BoardOutcome> Fleet::outcomes() const
{
    QList<BoardOutcome> results;
    for (const auto& board : d->boards)
        results.append(board->result);
    return results;
}

} // namespace krv
