/*
 * Routes the dialog seam per thread: a thread that named a log with a Scope has its messages
 * recorded and answered from the run's map, while every other thread reaches the dialogs installed
 * before.
 */
#include "services/RunDialogs.h"

namespace krv {

namespace {

// Per thread, so each board's thread names its own log without a lock; null means the thread is
// outside any run.
thread_local QList<UserDialogs::Message>* currentLog = nullptr;

// A box offering Cancel or No asks something; one with only Ok, or no button, just tells.
bool asksSomething(const UserDialogs::Message& message)
{
    return message.buttons.testFlag(UserDialogs::Cancel) || message.buttons.testFlag(UserDialogs::No);
}

} // namespace

RunDialogs::RunDialogs(UserDialogs& previous, QMap<Question, Button> answers)
    : m_previous(previous), m_answers(std::move(answers))
{
}

RunDialogs::Scope::Scope(QList<Message>& log) : m_previous(currentLog)
{
    currentLog = &log;
}

RunDialogs::Scope::~Scope()
{
    // Restores the outer log, so nested scopes must end in reverse order.
    currentLog = m_previous;
}

QString RunDialogs::lastTold(const QList<Message>& log)
{
    // Newest first: a log of [tell A, ask Q, tell B] gives B.
    for (auto message = log.crbegin(); message != log.crend(); ++message) {
        if (!asksSomething(*message))
            return message->text;
    }
    return QString();
}

UserDialogs::Button RunDialogs::showMessage(const Message& message)
{
    if (!currentLog)
        return m_previous.showMessage(message);
    currentLog->append(message);
    if (!asksSomething(message))
        return message.buttons.testFlag(Ok) ? Ok : NoButton;
    const Button answer = m_answers.value(message.question, NoButton);
    if (answer != NoButton && message.buttons.testFlag(answer))
        return answer;
    // The run's answer was missing or not on this box: Cancel wins over No, so Ok mapped for a
    // Yes/No box returns No.
    for (Button cautious : {Cancel, No}) {
        if (message.buttons.testFlag(cautious))
            return cautious;
    }
    return NoButton;
}

QString RunDialogs::chooseFile(const FileRequest& request)
{
    // Inside a run no chooser or prompt appears: an empty path, or no text.
    return currentLog ? QString() : m_previous.chooseFile(request);
}

std::optional<QString> RunDialogs::askText(const TextRequest& request)
{
    if (currentLog)
        return std::nullopt;
    return m_previous.askText(request);
}

} // namespace krv
