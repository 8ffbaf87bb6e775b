#pragma once

#include "protocol/Protocol.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <string>

namespace krv {

class UdpSocket;

// How long one reply wait listens and which datagram ends it: each command family's habit, named where the
// family's layout lives. A wait ends with the first datagram from the board whose reply code is the command's
// success code (or its error code, when errorEnds), and whose length the rule accepts.
struct ReplyRule
{
    int timeoutMs = 0;    // ends this long after it began, on the installed clock...
    int polls = 0;        // ...or, when above 0, after this many polls, pollPauseMs apart
    int pollPauseMs = 10; // between polls that found nothing
    int receiveBytes = 1500; // the receive area: a longer datagram fails to receive and is ignored...
    bool cutLonger = false;  // ...unless it counts with its first receiveBytes
    int minBytes = 12;       // shorter datagrams carry no whole header and are ignored
    int exactBytes = 0;      // above 0: only a datagram of exactly this length counts
    bool checkMagic = false; // datagrams with another magic are ignored
    bool errorEnds = true;   // an error reply ends the wait (else it is ignored)
    bool firstDatagramEnds = false; // whatever the board sends first ends the wait, a reply or not
    bool readinessWait = false; // between polls, wait for a datagram in 1 ms slices instead of pausing
    bool stoppable = false;     // a stop request ends the wait (the operation ends at this block)

    // A 12-byte acknowledgement within `timeoutMs`; the magic is not examined.
    static ReplyRule acknowledgement(int timeoutMs);
    // A whole reply with the link's magic within `timeoutMs`.
    static ReplyRule reply(int timeoutMs);
};

enum class WaitResult { Success, ErrorReply, TimedOut, Stopped };

// What a reply wait brought: the result, the reply's third word (the board's error code for an error
// reply) and the whole datagram (its first receiveBytes when it was cut).
struct Reply
{
    WaitResult result = WaitResult::TimedOut;
    quint32 value = 0;
    QByteArray bytes;
};

// The wire to one board: a socket bound to the PC adapter that reached it, the board's address and command
// port, the packet magic, and the exchanges every driver builds on (send, the reply wait, the drain).
// Drivers and their shared operations hold one of these instead of passing socket, magic and address around.
//
// Only datagrams from the board's own address and the port the last command went to count: whatever another
// host, or another program on the board's address, sends to the socket is dropped (and traced) without ending
// or extending a wait, so nothing else can answer for the board.
//
// Every datagram sent and received is traced under the krv.comm category (debug level, off by default):
//   QT_LOGGING_RULES="krv.comm.debug=true" krv-device-manager
//
// One thread uses a link at a time. Whoever starts an operation on a board holds a Use for its duration; a
// second Use is refused, so that two operations never interleave their datagrams on one socket.
class BoardLink
{
public:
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
    // gateway's verification), from any thread: the Stop button, or Ctrl-C on the command line. The request
    // holds until clearStopRequest(), which whoever starts the next operation calls. A stopped download
    // leaves the board in its boot loader.
    void requestStop() { m_stopRequested.store(true); }
    void clearStopRequest() { m_stopRequested.store(false); }
    bool stopRequested() const { return m_stopRequested.load(); }

    // Sends one request to the board's command port, or to `port`. True when it went out.
    bool send(const QByteArray& request);
    bool sendTo(const QByteArray& request, quint16 port);

    // Polls for one datagram from the board, up to `size` bytes: its length, 0 when none is waiting, -1 when
    // the receive failed or the datagram was longer than `size` (socketLastError() tells which). Datagrams
    // from other hosts, or from another port than the last command went to, are dropped on the way.
    int receive(void* buffer, int size);
    // Blocks until a datagram is waiting (from anyone) or `timeoutUs` has passed.
    bool waitForDatagram(qint64 timeoutUs) const;

    // The one reply wait: listens for the reply to `command` as `rule` says. Shows nothing and never
    // resends; what the wait's end means for the user is the caller's to say.
    Reply await(quint32 command, const ReplyRule& rule);

    // Reads and drops the datagrams already waiting, pausing `pauseMs` between reads. Bounded, so that a
    // flood cannot hold the caller: it stops after kDrainLimitMs or kDrainLimitDatagrams.
    void drain(int pauseMs = 0);

    static constexpr int kDrainLimitMs = 100;
    static constexpr int kDrainLimitDatagrams = 1000;

private:
    std::unique_ptr<UdpSocket> m_socket;
    quint32 m_boardAddress;
    quint16 m_port;
    quint16 m_replyPort; // where the last command went, and so where its answer comes from
    quint32 m_magic;
    std::atomic<bool> m_inUse{false};
    std::atomic<bool> m_stopRequested{false};
};

} // namespace krv
