#pragma once

class QApplication;

namespace krv {

// What the desktop program sets on its application object before it shows a window: the icon and the cursor
// filter for boxes. Shared with the tests, which check the titles the window system is given under it.
void setUpDesktopApplication(QApplication& app);

} // namespace krv
