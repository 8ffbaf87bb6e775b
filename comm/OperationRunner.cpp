#include "comm/OperationRunner.h"

#include "seams/Logging.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace krv {

OperationRunner::OperationRunner(QObject* parent) : QObject(parent), m_thread(new QThread(this))
{
    m_thread->setObjectName(QStringLiteral("device operations"));
    m_worker = new QObject; // parentless: it moves to the worker thread, and deletes itself when that ends
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

OperationRunner::~OperationRunner()
{
    // The job may be waiting for this thread to answer a box: keep answering until it has returned.
    while (!waitUntilIdle(60'000))
        qCWarning(lcComm) << "still waiting for a device operation to end";
    m_thread->quit();
    m_thread->wait();
}

bool OperationRunner::start(std::function<Outcome()> job, std::function<void(const Outcome&)> done, BoardLink* link,
                            Stop stop)
{
    if (m_busy) {
        qCDebug(lcComm) << "an operation is running: another one was refused";
        return false;
    }
    if (link) {
        auto use = std::make_unique<BoardLink::Use>(*link);
        if (!use->granted())
            return false;
        m_linkUse = std::move(use);
        // A stop asked of the operation before ends with it: this one starts afresh.
        link->clearStopRequest();
    }
    m_link = link;
    m_busy = true;
    if (!m_reportedBusy) { // a step chained from `done` continues the operation already reported
        m_reportedBusy = true;
        emit busyChanged(true);
    }
    setStoppable(link && stop == Stop::Offered);
    QMetaObject::invokeMethod(m_worker, [this, job = std::move(job), done = std::move(done)] {
        const Outcome outcome = job();
        // Queued behind whatever the job emitted, so receivers have seen its signals before `done` runs.
        QMetaObject::invokeMethod(
            this, [this, done, outcome] { finish(done, outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void OperationRunner::requestStop()
{
    if (!m_busy || !m_stoppable || !m_link)
        return;
    qCDebug(lcComm) << "stop asked: the operation ends at its next block";
    m_link->requestStop();
    setStoppable(false);
}

void OperationRunner::setStoppable(bool stoppable)
{
    if (m_stoppable == stoppable)
        return;
    m_stoppable = stoppable;
    emit stoppableChanged(stoppable);
}

void OperationRunner::finish(const std::function<void(const Outcome&)>& done, const Outcome& outcome)
{
    m_linkUse.reset();
    m_link = nullptr;
    m_busy = false;
    setStoppable(false);
    if (done)
        done(outcome);
    emit finished(outcome);
    if (!m_busy) { // `done` started no further step
        m_reportedBusy = false;
        emit busyChanged(false);
    }
}

bool OperationRunner::waitUntilIdle(int timeoutMs)
{
    if (!m_busy)
        return true;
    QEventLoop loop;
    connect(this, &OperationRunner::busyChanged, &loop, [&loop](bool busy) {
        if (!busy)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !m_busy;
}

} // namespace krv
