/*
 * Turns driver message boxes into console lines and answers questions from the flags. Each worker
 * thread points a thread-local log at its board through a Scope, so showMessage records the
 * message in that log and names the board in its line. Questions, recognised by a Cancel or No
 * button, are shown once per run unless interactive and answered through affirm. Each distinct
 * answer is reported once, under one mutex that all board threads share.
 */
#include "cli/TerminalDialogs.h"

#include "cli/Console.h"

namespace krv::cli {

namespace {

// The pointer is per thread, so concurrent boards never write into each other's log. It is null
// outside any Scope, and then messages carry no board and are logged nowhere.
thread_local BoardLog* currentLog = nullptr;

QString kindName(UserDialogs::Kind kind)
{
    switch (kind) {
    case UserDialogs::Kind::Information:
        return QStringLiteral("information");
    case UserDialogs::Kind::Warning:
        return QStringLiteral("warning");
    case UserDialogs::Kind::Critical:
        return QStringLiteral("error");
    case UserDialogs::Kind::Question:
        return QStringLiteral("question");
    }
    return QString();
}

bool isQuestion(const UserDialogs::Message& message)
{
    // A box that offers only Ok, or no button at all, counts as a notice rather than a question.
    return message.buttons.testFlag(UserDialogs::Cancel) || message.buttons.testFlag(UserDialogs::No);
}

} // namespace

QString BoardLog::lastText() const
{
    // Questions are answered from the flags and tell nothing of the outcome (the reboot offer follows every
    // successful download), so the last box that is not one speaks for the board.
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (!isQuestion(*message))
            return message->text;
    }
    return QString();
}

TerminalDialogs::TerminalDialogs(Console& console, Answers answers) : m_console(console), m_answers(answers) {}

// Saving the previous pointer lets scopes nest on one thread: when the inner scope ends, the outer
// log is restored.
TerminalDialogs::Scope::Scope(BoardLog& log) : m_previous(currentLog)
{
    currentLog = &log;
}

TerminalDialogs::Scope::~Scope()
{
    currentLog = m_previous;
}

bool TerminalDialogs::affirm(const QString& board, const Message& message)
{
    if (m_answers.interactive) {
        const std::optional<bool> answer = m_console.ask(board, message.text);
        return answer.value_or(false); // end of input confirms nothing
    }
    // Without --interactive, the reboot offer follows --reboot and every other question follows
    // --yes.
    if (message.question == Question::RebootOffer)
        return m_answers.reboot;
    return m_answers.yes;
}

UserDialogs::Button TerminalDialogs::showMessage(const Message& message)
{
    const QString board = currentLog ? currentLog->board : QString();
    if (currentLog)
        currentLog->messages.append(message);
    QString heading = kindName(message.kind);
    if (!message.title.isEmpty())
        heading += QStringLiteral(" (%1)").arg(message.title);
    if (!isQuestion(message)) {
        m_console.note(board, heading + QStringLiteral(": ") + message.text);
        // A notice asks nothing: it returns Ok when that button is offered, else NoButton.
        return message.buttons.testFlag(Ok) ? Ok : NoButton;
    }
    // A question the flags answer is shown once for the whole run, not once per board of a fleet.
    if (m_answers.interactive || takeFirstShowing(message))
        m_console.note(m_answers.interactive ? board : QString(), heading + QStringLiteral(": ") + message.text);
    const bool yes = affirm(board, message);
    Button answer = NoButton;
    // A yes becomes Ok when the box offers it, else Yes; a no becomes Cancel when offered, else
    // No.
    if (yes)
        answer = message.buttons.testFlag(Ok) ? Ok : Yes;
    else
        answer = message.buttons.testFlag(Cancel) ? Cancel : No;
    // The answer is reported once per text and answer. With --yes and ten boards asked the same
    // question, a single "answered yes for every board" line appears.
    if (!m_answers.interactive && !alreadyAnswered(message, yes))
        m_console.note(QString(), QStringLiteral("answered %1%2")
                                      .arg(yes ? QStringLiteral("yes") : QStringLiteral("no"),
                                           board.isEmpty() ? QString() : QStringLiteral(" for every board")));
    return answer;
}

bool TerminalDialogs::takeFirstShowing(const Message& message)
{
    const QMutexLocker lock(&m_mutex);
    if (m_shownQuestions.contains(message.text))
        return false;
    m_shownQuestions.insert(message.text);
    return true;
}

bool TerminalDialogs::alreadyAnswered(const Message& message, bool yes)
{
    const QMutexLocker lock(&m_mutex);
    // Appending '1' or '0' keeps a yes and a no to the same text apart.
    const QString key = message.text + (yes ? u'1' : u'0');
    if (m_answeredQuestions.contains(key))
        return true;
    m_answeredQuestions.insert(key);
    return false;
}

QString TerminalDialogs::chooseFile(const FileRequest& /*request*/)
{
    return QString(); // files are arguments of the command
}

std::optional<QString> TerminalDialogs::askText(const TextRequest& /*request*/)
{
    return std::nullopt;
}

} // namespace krv::cli
