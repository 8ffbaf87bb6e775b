#include "app/ApplicationSetup.h"

#include "app/ModalDialogCursorFilter.h"

#include <QApplication>
#include <QIcon>

namespace krv {

void setUpDesktopApplication(QApplication& app)
{
    // No application display name: Qt appends it to every window title that does not end with it ("KRV Device
    // Manager (v7.02) — KRV Device Manager", on Windows and on X11 alike). Boxes given no title show the
    // program's name through GuiUserDialogs instead.
    app.installEventFilter(new ModalDialogCursorFilter(&app));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/appicon.ico")));
}

} // namespace krv
