#pragma once

#include "comm/Outcome.h"
#include "protocol/DeviceRecord.h"

#include <QList>

#include <functional>
#include <memory>

namespace krv {

class KRVController;

// One board's part in a fleet run, once it has ended.
struct BoardOutcome
{
    DeviceRecord board;
    Outcome outcome;
    bool started = false; // false: stopped before its turn came, nothing was sent to it
    qint64 elapsedMs = 0;
};

// One operation on many boards at once: one thread per board (at most `jobs` at a time, 0: all), each with
// its own controller and so its own link and pacing; a board that is slow or fails holds up no other. Stop
// asks every running board to stop at its next block and starts no waiting one. The front end watches the
// run from its own thread (progress, phase) and collects the outcomes when it has finished.
class Fleet
{
public:
    enum class Phase { Waiting, Running, Finished };
    // Runs the operation on the board's controller, on the board's thread, holding its link.
    using Job = std::function<Outcome(KRVController& board)>;

    Fleet(const QList<DeviceRecord>& boards, int jobs, Job job);
    // Stops the boards still running and waits for every thread.
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Starts every board's thread; each waits for its turn.
    void start();
    // From any thread: every running board stops at its next block; waiting boards do not start.
    void requestStop();
    bool stopRequested() const;

    int boardCount() const;
    const DeviceRecord& board(int index) const;
    // A board's controller, to connect to its signals before start() (they are emitted on its thread).
    KRVController& controller(int index) const;
    Phase phase(int index) const;
    // The board's progress as its controller last reported it (range 0 until it does).
    int progressRange(int index) const;
    int progressValue(int index) const;
    qint64 elapsedMs(int index) const;
    // A board's outcome, once its phase is Finished.
    const Outcome& outcome(int index) const;

    bool isFinished() const;
    // Blocks until every board has finished or `timeoutMs` passed. True when finished.
    bool waitForFinished(int timeoutMs);
    // Every board's outcome, in the order given; valid once finished.
    QList<BoardOutcome> outcomes() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace krv
