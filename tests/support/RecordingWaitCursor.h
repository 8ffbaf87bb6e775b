#pragma once

#include "seams/WaitCursor.h"

#include <QMutex>

namespace krv::test {

// A wait-cursor backend that counts instead of showing: how often the cursor was pushed, how deep it is now,
// and whether a pop ever came without a push. Installs itself for its lifetime. Operations push from the
// worker thread: every member is thread-safe.
class RecordingWaitCursor final : public WaitCursor::Backend
{
public:
    RecordingWaitCursor() : m_previous(WaitCursor::installBackend(this)) {}
    ~RecordingWaitCursor() override { WaitCursor::installBackend(m_previous); }
    RecordingWaitCursor(const RecordingWaitCursor&) = delete;
    RecordingWaitCursor& operator=(const RecordingWaitCursor&) = delete;

    bool push() override
    {
        QMutexLocker lock(&m_mutex);
        ++m_pushes;
        ++m_depth;
        return true;
    }
    void pop() override
    {
        QMutexLocker lock(&m_mutex);
        if (--m_depth < 0)
            m_unbalanced = true;
    }

    int pushes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_pushes;
    }
    int depth() const
    {
        QMutexLocker lock(&m_mutex);
        return m_depth;
    }
    bool unbalanced() const
    {
        QMutexLocker lock(&m_mutex);
        return m_unbalanced;
    }

private:
    WaitCursor::Backend* m_previous;
    mutable QMutex m_mutex;
    int m_pushes = 0;
    int m_depth = 0;
    bool m_unbalanced = false;
};

} // namespace krv::test
