#pragma once

#include "comm/BoardLink.h"
#include "comm/KRVController.h"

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

    // Starts `job` on the worker thread, holding `link` (when given) for its duration; `done` runs on this
    // object's thread once the job has returned, before the runner reports itself idle, so that it may start
    // the next step of a flow without unlocking the window in between. False, and nothing runs, when a job
    // is running or the link is held by someone else.
    bool start(std::function<void()> job, std::function<void()> done = {}, BoardLink* link = nullptr);
    // start() for one operation on one board, holding that board's link.
    bool startOn(KRVController& board, std::function<void(KRVController&)> job, std::function<void()> done = {})
    {
        return start([&board, job = std::move(job)] { job(board); }, std::move(done), &board.link());
    }

    // Blocks until no job runs, processing this thread's events meanwhile (boxes from the job are answered
    // here). False when `timeoutMs` passed first.
    bool waitUntilIdle(int timeoutMs);

signals:
    void busyChanged(bool busy);

private:
    void finish(const std::function<void()>& done);

    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr; // lives on m_thread; jobs are queued to it
    std::unique_ptr<BoardLink::Use> m_linkUse;
    bool m_busy = false;
    bool m_reportedBusy = false; // what busyChanged last said: true from the first step to the last
};

} // namespace krv
