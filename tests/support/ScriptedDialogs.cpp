/*
 * Records every dialog request and answers from queues the test fills in advance. The constructor
 * installs m_onMainThread as the dialogs in use, and the destructor puts back the ones it
 * replaced. Each request is appended to its list before any answer is taken.
 */
#include "support/ScriptedDialogs.h"

#include <QThread>

namespace krv::test {

// m_onMainThread is declared before m_previous, so it is fully built before install() receives its
// address.
ScriptedDialogs::ScriptedDialogs() : m_previous(UserDialogs::install(&m_onMainThread)) {}

ScriptedDialogs::~ScriptedDialogs()
{
    UserDialogs::install(m_previous);
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList texts;
    for (const Message& message : m_messages)
        texts.append(message.text);
    return texts;
}

void ScriptedDialogs::clear()
{
    // The queued answers are emptied along with the records, so answers left over from one step
    // cannot reach the next.
    m_answers.clear();
    m_files.clear();
    m_texts.clear();
    m_messages.clear();
    m_messageThreads.clear();
    m_fileRequests.clear();
    m_textRequests.clear();
}

UserDialogs::Button ScriptedDialogs::showMessage(const Message& message)
{
    m_messages.append(message);
    m_messageThreads.append(QThread::currentThread());
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    // Most cautious button first: Yes and No gives No, Ok and Cancel gives Cancel. A box with none
    // of these gets NoButton.
    for (Button cautious : {Cancel, No, Ok, Yes}) {
        if (message.buttons.testFlag(cautious))
            return cautious;
    }
    return NoButton;
}

QString ScriptedDialogs::chooseFile(const FileRequest& request)
{
    m_fileRequests.append(request);
    return m_files.isEmpty() ? QString() : m_files.dequeue();
}

std::optional<QString> ScriptedDialogs::askText(const TextRequest& request)
{
    m_textRequests.append(request);
    // An empty queued text still counts as entered. Only an empty queue gives nullopt, which means
    // declined.
    if (m_texts.isEmpty())
        return std::nullopt;
    return m_texts.dequeue();
}

} // namespace krv::test
