#pragma once

#include <QByteArray>
#include <QMutex>
#include <QQueue>
#include <QWaitCondition>

#include <optional>
#include <vector>

namespace krv::sim {

// A board's debug log stream. A log request makes whoever sent it the listener (the board streams to the
// last one that asked); from then on the board sends the queued datagrams to it, paced at a configurable
// rate. Tests script exactly what is sent, malformed datagrams included; a run of generated lines serves
// demos and measurements. Thread-safe.
class SimulatedLog
{
public:
    struct Listener
    {
        quint32 address = 0; // network byte order
        quint16 port = 0;
    };

    struct Outgoing
    {
        QByteArray bytes;
        Listener to;
    };

    // One datagram carrying `text` (no newline added), its length field telling the truth.
    void queueText(const QByteArray& text);
    // Exactly these bytes: a datagram too short, too long, or with a length field that lies.
    void queueDatagram(const QByteArray& datagram);
    // After the queue runs dry, `count` generated lines of `textBytes` bytes each (newline included), numbered
    // from 1: "seq 000001 ...". -1: without end.
    void generateLines(qint64 count, int textBytes);
    // Datagrams per second; 0 (the default) sends each as soon as there is a listener.
    void setRate(int datagramsPerSecond);

    std::optional<Listener> listener() const;
    qint64 sentCount() const;
    // Blocks until at least `count` datagrams have been sent or `timeoutMs` has passed.
    bool waitForSent(qint64 count, int timeoutMs) const;

    // The board side: a log request from `listener`.
    void subscribe(Listener listener);
    // The simulator side: the datagrams due at `nowUs` (a monotonic reading), and how long until the next.
    std::vector<Outgoing> takeDue(qint64 nowUs);
    qint64 microsecondsToNext(qint64 nowUs, qint64 atMost) const;

private:
    bool hasNextLocked() const;
    QByteArray nextLocked();

    mutable QMutex m_mutex;
    mutable QWaitCondition m_sentChanged;
    QQueue<QByteArray> m_queue;
    qint64 m_generateLeft = 0;
    qint64 m_generated = 0;
    int m_generatedBytes = 0;
    int m_rate = 0;
    std::optional<Listener> m_listener;
    std::optional<qint64> m_nextDueUs; // unset until the first datagram after a listener appeared
    qint64 m_sent = 0;
};

} // namespace krv::sim
