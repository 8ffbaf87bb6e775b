#pragma once

namespace krv {

// Shows the wait cursor while a blocking device operation runs: the guard pushes it on construction and
// restores the previous cursor on every exit path. The widget layer installs the backend that talks to the
// application's override cursor; without one (no GUI application) the guard does nothing.
class WaitCursor
{
public:
    class Backend
    {
    public:
        virtual ~Backend() = default;
        // Returns whether a cursor was pushed; only then does the guard pop it again.
        virtual bool push() = 0;
        virtual void pop() = 0;
    };

    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // Installs `backend` (not owned; null removes it) and returns the previous one.
    static Backend* installBackend(Backend* backend);

private:
    Backend* m_backend;
    bool m_pushed = false;
};

} // namespace krv
