#pragma once

#include "seams/UserDialogs.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

namespace krv::cli {

class Console;

// What the drivers raised while working on one board, in order.
struct BoardLog
{
    QString board; // the board's address, or empty for work on no board (a scan, a broadcast)
    QList<UserDialogs::Message> messages;

    // The text of the last message that asked nothing, or empty: what to show for a board whose outcome
    // carries no words of its own.
    QString lastText() const;
};

// How questions are answered: from the flags, never by waiting on standard input unless `interactive`.
struct Answers
{
    bool yes = false;         // --yes: the power warning and every other question
    bool reboot = false;      // --reboot: the reboot offer after programming
    bool interactive = false; // --interactive: ask on the terminal instead
};

// The user-dialog seam for the terminal. Every box becomes a line on standard error with its kind and, when a
// worker thread is working on a board, that board's address; questions are answered from the flags; file
// choosers and prompts are cancelled (their answers are arguments of the command). Safe to call from every
// board's worker thread at once: each thread names the log of the board it works on with a Scope, and the
// messages go there.
class TerminalDialogs final : public UserDialogs
{
public:
    TerminalDialogs(Console& console, Answers answers);

    Button showMessage(const Message& message) override;
    QString chooseFile(const FileRequest& request) override;
    std::optional<QString> askText(const TextRequest& request) override;

    // Messages raised on this thread go to `log` (owned by the caller) while the scope lives.
    class Scope
    {
    public:
        explicit Scope(BoardLog& log);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BoardLog* m_previous;
    };

private:
    bool affirm(const QString& board, const Message& message);
    // Whether the question is shown now: the first time its text comes up in this run.
    bool takeFirstShowing(const Message& message);
    // Whether this answer to the question has been reported already.
    bool alreadyAnswered(const Message& message, bool yes);

    Console& m_console;
    Answers m_answers;
    QMutex m_mutex; // the board threads ask at once
    QSet<QString> m_shownQuestions;
    QSet<QString> m_answeredQuestions;
};

} // namespace krv::cli
