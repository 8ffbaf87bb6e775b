#pragma once

#include <QtGlobal>

#include <limits>

namespace krv::sim {

class BoardSimulator;

// What the simulated boards running in this process still have to do, for a test clock that lets time pass
// only while they have nothing left to do: then a reply wait ends by time-out only when the board really
// stays silent, however late the machine runs the boards' thread.
//
// A datagram counts as answered once the board has read it and sent what it answers (nothing, for a board
// that drops it or is restarting). A reply the board delays is answered when it leaves, at its due time.
class BoardActivity
{
public:
    static constexpr qint64 kNothingDue = std::numeric_limits<qint64>::max();

    // True when every running simulator has read every datagram sent to it, answered it and sent every reply
    // due by now (board time). Callable from any thread.
    static bool settled();
    // Grows with every datagram a simulator handles and every reply it sends: two equal readings with
    // settled() true at the second mean that the boards did nothing in between.
    static quint64 generation();
    // The board time (microseconds, see boardTimeUs()) at which the earliest delayed reply of any simulator
    // is due; kNothingDue when none waits.
    static qint64 nextReplyDueUs();

private:
    friend class BoardSimulator;
    static void add(const BoardSimulator* simulator);
    static void remove(const BoardSimulator* simulator);
    static void noteWork();
};

} // namespace krv::sim
