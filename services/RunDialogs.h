#pragma once

#include "seams/UserDialogs.h"

#include <QList>
#include <QMap>

namespace krv {

// The user-dialog seam while one operation runs on many boards at once in a window: the boards' threads
// raise no box. Their questions are answered by identity, as the user answered them once for the whole run
// before it started; a question the run has no answer for gets its most cautious button; what only tells
// something is recorded in the board's log (the front end shows the outcome on the board's row instead).
// Each board's thread names its log with a Scope. Boxes raised on a thread without a scope (the window's
// own) go to the dialogs that were installed before, as always. Safe to call from every board's thread.
class RunDialogs final : public UserDialogs
{
public:
    // `previous`: where boxes of threads without a scope go. `answers`: the run's answer to each question.
    RunDialogs(UserDialogs& previous, QMap<Question, Button> answers);

    Button showMessage(const Message& message) override;
    QString chooseFile(const FileRequest& request) override;
    std::optional<QString> askText(const TextRequest& request) override;

    // Messages raised on this thread go to `log` (owned by the caller) while the scope lives.
    class Scope
    {
    public:
        explicit Scope(QList<Message>& log);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        QList<Message>* m_previous;
    };

    // The text of the last box in `log` that asked nothing, or empty: the words to show for a board whose
    // outcome carries none of its own.
    static QString lastTold(const QList<Message>& log);

private:
    UserDialogs& m_previous;
    const QMap<Question, Button> m_answers; // read by every board's thread, never changed
};

} // namespace krv
