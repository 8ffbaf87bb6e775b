#pragma once

#include "comm/BoardLink.h"
#include "comm/KRVController.h"
#include "comm/Outcome.h"

#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace krv {

// Runs device operations off the thread that shows the window, one at a time, so that the window keeps
// repainting and the debug terminals keep streaming while a board is programmed. The operations stay the
// drivers' blocking calls: the runner only moves the call onto its worker thread and reports when it is
// done. Boxes the operation raises reach the user through the dialog seam (see MainThreadDialogs); the
// controller's signals reach their receivers queued.
//
// While a job runs the runner is busy: a second job is refused, not queued, and the board's link (when one
// is given) is held, so that nothing else can talk to that board in between. Front ends lock their window
// on busyChanged.
class OperationRunner : public QObject
{
    Q_OBJECT

public:
    explicit OperationRunner(QObject* parent = nullptr);
    // Waits for a running job to end, letting this thread answer its boxes meanwhile.
    ~OperationRunner() override;

    bool isBusy() const { return m_busy; }
    // Whether the running job can be stopped (a flash download, a verification, an FPGA download).
    bool canStop() const { return m_stoppable; }

    // Whether a job offers a Stop: a stop request on its link ends it at the next block.
    enum class Stop { NotOffered, Offered };

    // Starts `job` on the worker thread, holding `link` (when given) for its duration and clearing any earlier
    // stop request on it; `done` runs with the job's outcome on this object's thread once the job has
    // returned, before the runner reports itself idle, so that it may start the next step of a flow without
    // unlocking the window in between. False, and nothing runs, when a job is running or the link is held by
    // someone else.
    bool start(std::function<Outcome()> job, std::function<void(const Outcome&)> done = {}, BoardLink* link = nullptr,
               Stop stop = Stop::NotOffered);
    // start() for one operation on one board, holding that board's link.
    bool startOn(KRVController& board, std::function<Outcome(KRVController&)> job,
                 std::function<void(const Outcome&)> done = {}, Stop stop = Stop::NotOffered)
    {
        return start([&board, job = std::move(job)] { return job(board); }, std::move(done), &board.link(), stop);
    }

    // Asks the running job to stop at its next block, when it offers a Stop. From this object's thread.
    void requestStop();

    // Blocks until no job runs, processing this thread's events meanwhile (boxes from the job are answered
    // here). False when `timeoutMs` passed first.
    bool waitUntilIdle(int timeoutMs);

signals:
    void busyChanged(bool busy);
    // True while a job that offers a Stop runs, and the stop has not been asked for yet.
    void stoppableChanged(bool stoppable);
    // A job has returned `outcome` (after its `done` ran): front ends update what they show of the board.
    void finished(const krv::Outcome& outcome);

private:
    void finish(const std::function<void(const Outcome&)>& done, const Outcome& outcome);
    void setStoppable(bool stoppable);

    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr; // lives on m_thread; jobs are queued to it
    std::unique_ptr<BoardLink::Use> m_linkUse;
    BoardLink* m_link = nullptr; // the link held by the running job, when it holds one
    bool m_busy = false;
    bool m_stoppable = false;
    bool m_reportedBusy = false; // what busyChanged last said: true from the first step to the last
};

} // namespace krv
