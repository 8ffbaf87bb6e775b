#pragma once

namespace krv::sim {

// Waits for the user to interrupt the program (Ctrl+C) or for a request to terminate. Construct it before
// starting any thread, so that every thread leaves those signals to wait().
class StopSignal
{
public:
    StopSignal();
    void wait();
};

} // namespace krv::sim
