#include "app/GuiWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace krv {

namespace {

bool haveGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

bool GuiWaitCursor::push()
{
    if (!haveGuiApplication())
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return true;
}

void GuiWaitCursor::pop()
{
    if (haveGuiApplication())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace krv
