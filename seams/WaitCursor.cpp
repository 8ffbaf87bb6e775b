#include "seams/WaitCursor.h"

#include <atomic>

namespace krv {

namespace {
std::atomic<WaitCursor::Backend*> installedBackend{nullptr};
}

WaitCursor::WaitCursor() : m_backend(installedBackend.load(std::memory_order_acquire))
{
    if (m_backend)
        m_pushed = m_backend->push();
}

WaitCursor::~WaitCursor()
{
    // The backend that pushed is the one that pops, even if another was installed meanwhile.
    if (m_pushed)
        m_backend->pop();
}

WaitCursor::Backend* WaitCursor::installBackend(Backend* backend)
{
    return installedBackend.exchange(backend, std::memory_order_acq_rel);
}

} // namespace krv
