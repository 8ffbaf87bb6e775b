/*
 * Feeds a board's debug log to the simulator under one mutex. Tests queue datagrams or ask for
 * generated lines, subscribe() records the listener, and the simulator thread calls takeDue() and
 * microsecondsToNext() to send datagrams at the set rate. Queued datagrams always go before
 * generated ones. Each non-empty batch that is taken raises the sent count and wakes
 * waitForSent().
 */
#include "sim/SimulatedLog.h"

#include "protocol/LogPacket.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>

namespace krv::sim {

void SimulatedLog::queueText(const QByteArray& text)
{
    queueDatagram(debuglog::datagram(text));
}

void SimulatedLog::queueDatagram(const QByteArray& datagram)
{
    QMutexLocker lock(&m_mutex);
    m_queue.enqueue(datagram);
}

void SimulatedLog::generateLines(qint64 count, int textBytes)
{
    QMutexLocker lock(&m_mutex);
    m_generateLeft = count;
    // The line size is clamped from 12 to the longest text, so a size of 5 gives 12-byte lines.
    m_generatedBytes = std::clamp(textBytes, 12, debuglog::kMaxTextLength);
}

void SimulatedLog::setRate(int datagramsPerSecond)
{
    QMutexLocker lock(&m_mutex);
    // A negative rate becomes 0, which sends without pacing.
    m_rate = std::max(datagramsPerSecond, 0);
}

std::optional<SimulatedLog::Listener> SimulatedLog::listener() const
{
    QMutexLocker lock(&m_mutex);
    return m_listener;
}

qint64 SimulatedLog::sentCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_sent;
}

bool SimulatedLog::waitForSent(qint64 count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (m_sent < count) {
        // A wait that times out still reports success if the count was reached meanwhile.
        if (!m_sentChanged.wait(&m_mutex, deadline))
            return m_sent >= count;
    }
    return true;
}

void SimulatedLog::subscribe(Listener listener)
{
    QMutexLocker lock(&m_mutex);
    m_listener = listener;
}

bool SimulatedLog::hasNextLocked() const
{
    // A count of -1 is never decremented, so generation then never ends.
    return !m_queue.isEmpty() || m_generateLeft != 0;
}

QByteArray SimulatedLog::nextLocked()
{
    if (!m_queue.isEmpty())
        return m_queue.dequeue();
    if (m_generateLeft > 0)
        --m_generateLeft;
    ++m_generated;
    QByteArray text = "seq " + QByteArray::number(m_generated).rightJustified(6, '0') + ' ';
    // Filler that changes from line to line, so that nothing downstream can get away with sharing text.
    for (qsizetype i = text.size(); i < m_generatedBytes - 1; ++i)
        text += char('a' + (m_generated + i) % 26);
    text += '\n';
    return debuglog::datagram(text);
}

std::vector<SimulatedLog::Outgoing> SimulatedLog::takeDue(qint64 nowUs)
{
    std::vector<Outgoing> due;
    QMutexLocker lock(&m_mutex);
    // Without a listener nothing is taken, so datagrams wait in the queue until a log request
    // arrives.
    if (!m_listener)
        return due;
    if (m_rate == 0) {
        while (hasNextLocked())
            due.push_back({nextLocked(), *m_listener});
    } else {
        const qint64 periodUs = 1'000'000 / m_rate;
        // A stream that had nothing to send starts afresh rather than catching up on the idle time; a late
        // wake-up of the simulator is made good by sending the overdue datagrams at once.
        if (!m_nextDueUs || *m_nextDueUs + 10 * periodUs < nowUs)
            m_nextDueUs = nowUs;
        // At 100 per second, due at 0 with now at 25000 µs: three datagrams go out (0, 10000,
        // 20000) and the next is due at 30000.
        while (hasNextLocked() && *m_nextDueUs <= nowUs) {
            due.push_back({nextLocked(), *m_listener});
            *m_nextDueUs += periodUs;
        }
    }
    if (!due.empty()) {
        m_sent += qint64(due.size());
        m_sentChanged.wakeAll();
    }
    return due;
}

qint64 SimulatedLog::microsecondsToNext(qint64 nowUs, qint64 atMost) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_listener || !hasNextLocked())
        return atMost;
    // An unpaced stream, or a paced one that has not started yet, has its next datagram due now.
    if (m_rate == 0 || !m_nextDueUs)
        return 0;
    return std::clamp<qint64>(*m_nextDueUs - nowUs, 0, atMost);
}

} // namespace krv::sim
