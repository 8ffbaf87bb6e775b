#include "app/GuiWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace krv {

namespace {

bool haveGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The override cursor belongs to the GUI thread; a device operation on a worker thread changes it there, in
// order with the boxes it shows.
template<typename Change>
void onGuiThread(Change change)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread())
        change();
    else
        QMetaObject::invokeMethod(application, change, Qt::BlockingQueuedConnection);
}

} // namespace

bool GuiWaitCursor::push()
{
    if (!haveGuiApplication())
        return false;
    onGuiThread([] { QGuiApplication::setOverrideCursor(Qt::WaitCursor); });
    return true;
}

void GuiWaitCursor::pop()
{
    if (haveGuiApplication())
        onGuiThread([] { QGuiApplication::restoreOverrideCursor(); });
}

} // namespace krv
