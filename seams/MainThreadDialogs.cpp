/*
 * Forwards each dialog request to the wrapped implementation, moving to the application's thread
 * first when the caller runs elsewhere.
 */
#include "seams/MainThreadDialogs.h"

#include <QCoreApplication>
#include <QThread>

namespace krv {

namespace {

// Runs `ask` on the application's thread and returns its answer; the calling thread waits meanwhile.
template<typename Ask>
auto onMainThread(Ask ask) -> decltype(ask())
{
    QCoreApplication* application = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, and without an application
    // there is nothing to queue to, so both cases ask directly.
    if (!application || QThread::currentThread() == application->thread())
        return ask();
    // The answer type must be default-constructible; the queued lambda overwrites it before
    // invokeMethod returns.
    decltype(ask()) answer{};
    QMetaObject::invokeMethod(
        application, [&answer, &ask] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

UserDialogs::Button MainThreadDialogs::showMessage(const Message& message)
{
    return onMainThread([this, &message] { return m_shown.showMessage(message); });
}

QString MainThreadDialogs::chooseFile(const FileRequest& request)
{
    return onMainThread([this, &request] { return m_shown.chooseFile(request); });
}

std::optional<QString> MainThreadDialogs::askText(const TextRequest& request)
{
    return onMainThread([this, &request] { return m_shown.askText(request); });
}

} // namespace krv
