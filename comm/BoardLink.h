#pragma once

#include "protocol/Protocol.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <string>

namespace krv {

class UdpSocket;

// The wire to one board: a socket bound to the PC adapter that reached it, the board's address and command
// port, the packet magic, and the exchanges every driver builds on (send, the two reply waits, the drain).
// Drivers and their shared operations hold one of these instead of passing socket, magic and address around.
//
// Only datagrams from the board's own address count: whatever another host sends to the socket is dropped
// (and traced) without ending or extending a wait, so no other host can answer for the board.
//
// Every datagram sent and received is traced under the krv.comm category (debug level, off by default):
//   QT_LOGGING_RULES="krv.comm.debug=true" krv-device-manager
//
// One thread uses a link at a time. Whoever starts an operation on a board holds a Use for its duration; a
// second Use is refused, so that two operations never interleave their datagrams on one socket.
class BoardLink
{
public:
    // Results of the reply waits.
    enum WaitResult { Success = 0, ErrorReply = -1, TimedOut = -2 };

    // Holds the link for one operation; granted() is false when another operation holds it already.
    class Use
    {
    public:
        explicit Use(BoardLink& link);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        bool granted() const { return m_granted; }

    private:
        BoardLink& m_link;
        bool m_granted;
    };

    // `boardAddress` in network byte order; the socket is bound to `adapterIp` on an ephemeral port. A socket
    // that fails to bind is not examined here: every later exchange simply times out.
    BoardLink(const std::string& adapterIp, quint32 boardAddress, quint16 port, quint32 magic);
    ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    quint32 magic() const { return m_magic; }
    quint32 boardAddress() const { return m_boardAddress; }
    quint16 port() const { return m_port; }
    // The port the board's replies come back to.
    quint16 localPort() const;
    bool inUse() const { return m_inUse.load(); }

    // Asks the operation on this link to stop at its next block boundary (flash and FPGA downloads, the
    // gateway's verification), from any thread. Off unless a front end asks: the desktop program never does,
    // the command line does on Ctrl-C. A stopped download leaves the board in its boot loader.
    void requestStop() { m_stopRequested.store(true); }
    bool stopRequested() const { return m_stopRequested.load(); }

    // Sends one request to the board's command port, or to `port`. True when it went out.
    bool send(const QByteArray& request);
    bool sendTo(const QByteArray& request, quint16 port);

    // Polls for one datagram from the board, up to `size` bytes: its length, 0 when none is waiting, -1 when
    // the receive failed or the datagram was longer than `size` (socketLastError() tells which). Datagrams
    // from other hosts are dropped on the way.
    int receive(void* buffer, int size);
    // Blocks until a datagram is waiting (from anyone) or `timeoutUs` has passed.
    bool waitForDatagram(qint64 timeoutUs) const;

    // Waits up to `timeoutMs` for the whole reply to `command`: 0 with the reply's first `length` bytes copied
    // into `buffer` (header included; bytes past a shorter reply read as zero) and `value` set to its third
    // word, -1 for an error reply (same copy, `value` = the board's error code), -2 on time-out (buffer
    // untouched, `value` 0). Datagrams shorter than the 12-byte header, with another magic or another reply
    // code are dropped. Shows nothing; never resends.
    int waitForReply(quint32 command, int timeoutMs, quint32& value, void* buffer, int length);
    // Waits up to `timeoutMs` for the 12-byte acknowledgement of `command` (the magic is not examined; a
    // shorter or longer datagram never counts). 0 on success, -1 on an error reply (after "Error with response!
    // Code=%1"), -2 on time-out (after "No Response from Device. Please try again" unless `quiet`). `value`:
    // the third word.
    int waitForAck(quint32 command, int timeoutMs, quint32& value, bool quiet);

    // Reads and drops the datagrams already waiting, pausing `pauseMs` between reads. Bounded, so that a
    // flood cannot hold the caller: it stops after kDrainLimitMs or kDrainLimitDatagrams.
    void drain(int pauseMs = 0);

    static constexpr int kDrainLimitMs = 100;
    static constexpr int kDrainLimitDatagrams = 1000;

private:
    std::unique_ptr<UdpSocket> m_socket;
    quint32 m_boardAddress;
    quint16 m_port;
    quint32 m_magic;
    std::atomic<bool> m_inUse{false};
    std::atomic<bool> m_stopRequested{false};
};

} // namespace krv
