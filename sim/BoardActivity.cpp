/*
 * Keeps a process-wide registry of running board simulators and a work counter, so a test clock
 * can ask whether every board is idle and when the next delayed reply falls due. Simulators
 * register when they start and leave when they stop.
 */
#include "sim/BoardActivity.h"

#include "sim/BoardSimulator.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <vector>

namespace krv::sim {

namespace {

QMutex& registryMutex()
{
    // Built on first use, so the lock exists before any simulator starts, whatever the order of
    // static initialisation.
    static QMutex mutex;
    return mutex;
}

// The running simulators; guarded by registryMutex(), so that none is stopped while it is asked.
std::vector<const BoardSimulator*>& running()
{
    static std::vector<const BoardSimulator*> simulators;
    return simulators;
}

// Atomic and outside the lock, since each simulator's serving thread bumps it.
std::atomic<quint64> workDone{0};

} // namespace

bool BoardActivity::settled()
{
    QMutexLocker lock(&registryMutex());
    // With no simulator running the empty range gives true.
    return std::all_of(running().cbegin(), running().cend(),
                       [](const BoardSimulator* simulator) { return simulator->settled(); });
}

quint64 BoardActivity::generation()
{
    return workDone.load();
}

qint64 BoardActivity::nextReplyDueUs()
{
    QMutexLocker lock(&registryMutex());
    // Stays kNothingDue when no simulator runs or none holds a reply.
    qint64 next = kNothingDue;
    for (const BoardSimulator* simulator : running())
        next = std::min(next, simulator->nextReplyDueUs());
    return next;
}

void BoardActivity::add(const BoardSimulator* simulator)
{
    QMutexLocker lock(&registryMutex());
    running().push_back(simulator);
}

void BoardActivity::remove(const BoardSimulator* simulator)
{
    QMutexLocker lock(&registryMutex());
    // Removes every entry equal to the pointer; one never added changes nothing.
    std::erase(running(), simulator);
}

void BoardActivity::noteWork()
{
    workDone.fetch_add(1);
}

} // namespace krv::sim
