#pragma once

#include "seams/WaitCursor.h"

namespace krv {

// Puts the wait cursor on the application's override-cursor stack, when there is a GUI application; from a
// worker thread too.
class GuiWaitCursor final : public WaitCursor::Backend
{
public:
    bool push() override;
    void pop() override;
};

} // namespace krv
