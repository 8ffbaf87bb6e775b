#pragma once

#include "sim/SimulatedBoard.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace krv {
class UdpSocket;
}

namespace krv::sim {

// Runs simulated boards on a thread of its own over real UDP sockets. Each board gets a socket bound to its
// own address and port (62095, or 62100 for a gateway), from which it answers, so the program sees the
// board's address as the sender; one wildcard socket per port receives the broadcasts and hands each to every
// board on that port. Tests run it in-process; krv-board-sim runs it from the command line.
class BoardSimulator
{
public:
    BoardSimulator();
    ~BoardSimulator();
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    // Adds a board (before start()). The simulator keeps ownership; the pointer lives as long as it does.
    SimulatedBoard* addBoard(const BoardSetup& setup);
    const std::vector<std::unique_ptr<SimulatedBoard>>& boards() const { return m_boards; }

    // Binds the sockets and starts serving; false (with `error` set) when a socket cannot be bound.
    bool start(QString* error = nullptr);
    void stop();

    // True when the boards have read every datagram sent to them, answered it and sent every reply due by
    // now (board time); callable from any thread while the simulator runs. BoardActivity asks every running
    // simulator.
    bool settled() const;
    // The board time (microseconds) at which the earliest delayed reply is due; BoardActivity::kNothingDue
    // when none waits.
    qint64 nextReplyDueUs() const { return m_nextReplyDueUs.load(); }

private:
    struct Endpoint;
    struct PendingReply;

    void serve();
    void receiveFrom(Endpoint& endpoint);
    void dispatch(SimulatedBoard& board, Endpoint& replyFrom, const ReceivedDatagram& datagram);
    void sendDueReplies();
    void sendDueLogs();
    qint64 microsecondsToNextWork() const;
    Endpoint* boardEndpoint(const SimulatedBoard* board);
    // The socket of the board at `address` (network order) on `port`; null when there is none.
    Endpoint* endpointAt(quint32 address, quint16 port);

    std::vector<std::unique_ptr<SimulatedBoard>> m_boards;
    std::vector<std::unique_ptr<Endpoint>> m_endpoints;
    std::vector<PendingReply> m_pending; // serving thread only
    // Set by the serving thread before it reads its sockets and cleared once it has answered what it read;
    // with the sockets' readiness it tells settled() whether a datagram is still in the boards' hands.
    std::atomic<bool> m_handling{false};
    std::atomic<qint64> m_nextReplyDueUs;
    std::unique_ptr<QThread> m_thread;
};

} // namespace krv::sim
