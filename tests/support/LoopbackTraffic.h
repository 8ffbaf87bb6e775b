#pragma once

#include <QtGlobal>

namespace krv::test {

// Whether every IPv4 packet sent in this test's network namespace has reached its receiver. Loopback hands a
// datagram to its receiving socket after sendto() has returned (on a busy machine, much later: the kernel
// then defers the delivery to a thread of its own), so "the board answered" does not yet mean "the answer
// waits at the program's socket". Linux only, and only in a namespace with nothing but loopback, where each
// packet sent is received exactly once; elsewhere it always says yes.
class LoopbackTraffic
{
public:
    // The namespace's packet counters at one moment.
    struct Count
    {
        qint64 sent = 0;
        qint64 settled = 0; // received, or discarded on the way out
        bool allDelivered() const { return settled >= sent; }
    };

    LoopbackTraffic();
    ~LoopbackTraffic();
    LoopbackTraffic(const LoopbackTraffic&) = delete;
    LoopbackTraffic& operator=(const LoopbackTraffic&) = delete;

    // Always delivered where the packets cannot be counted.
    Count count() const;

private:
    int m_snmp = -1; // /proc/net/snmp, kept open: it is read thousands of times a second
    int m_receivedField = -1;
    int m_sentField = -1;
    int m_discardedField = -1;
};

} // namespace krv::test
