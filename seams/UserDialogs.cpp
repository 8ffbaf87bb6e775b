/*
 * Holds the process-wide dialogs pointer and the static shorthands that route through it. An
 * atomic pointer stores an installed implementation; when none is installed, a function-local
 * UnattendedDialogs logs each box and declines it. Every shorthand packs its arguments into a
 * Message through show() and calls instance().showMessage, so an installed implementation sees the
 * kind, buttons and question identity together.
 */
#include "seams/UserDialogs.h"

#include "seams/Logging.h"

#include <atomic>

namespace krv {

namespace {

// Answers without a user: logs the box and declines whatever can be declined.
class UnattendedDialogs final : public UserDialogs
{
public:
    Button showMessage(const Message& message) override
    {
        qCInfo(lcUi).noquote() << "message box:" << message.title << message.text;
        // The first offered button in this order wins: a Yes/No box answers No, an Ok/Cancel box
        // Cancel, an Ok-only box Ok; Yes is chosen only when none of the other three is offered.
        for (Button cautious : {Cancel, No, Ok, Yes}) {
            if (message.buttons.testFlag(cautious))
                return cautious;
        }
        // Reached when none of the four buttons is offered, for example with an empty button set.
        return NoButton;
    }

    QString chooseFile(const FileRequest& request) override
    {
        qCInfo(lcUi).noquote() << "file dialog declined:" << request.caption;
        // An empty path is the interface's cancelled answer.
        return {};
    }

    std::optional<QString> askText(const TextRequest& request) override
    {
        qCInfo(lcUi).noquote() << "text prompt declined:" << request.title;
        return std::nullopt;
    }
};

UnattendedDialogs& unattended()
{
    static UnattendedDialogs dialogs;
    return dialogs;
}

std::atomic<UserDialogs*> installedDialogs{nullptr};

UserDialogs::Button show(UserDialogs::Kind kind, QObject* parent, const QString& title, const QString& text,
                         UserDialogs::Buttons buttons, UserDialogs::Button defaultButton,
                         UserDialogs::Question question = UserDialogs::Question::None)
{
    // The initializer follows Message's field order: kind, title, text, buttons, defaultButton,
    // parent, question.
    return UserDialogs::instance().showMessage({kind, title, text, buttons, defaultButton, parent, question});
}

} // namespace

UserDialogs& UserDialogs::instance()
{
    UserDialogs* dialogs = installedDialogs.load(std::memory_order_acquire);
    return dialogs ? *dialogs : unattended();
}

UserDialogs* UserDialogs::install(UserDialogs* dialogs)
{
    UserDialogs* previous = installedDialogs.exchange(dialogs, std::memory_order_acq_rel);
    // A null previous pointer reports the unattended default, so a guard that reinstalls it
    // restores the same behaviour.
    return previous ? previous : &unattended();
}

UserDialogs::Button UserDialogs::information(QObject* parent, const QString& title, const QString& text,
                                             Buttons buttons, Button defaultButton)
{
    return show(Kind::Information, parent, title, text, buttons, defaultButton);
}

UserDialogs::Button UserDialogs::warning(QObject* parent, const QString& title, const QString& text, Buttons buttons,
                                         Button defaultButton)
{
    return show(Kind::Warning, parent, title, text, buttons, defaultButton);
}

UserDialogs::Button UserDialogs::critical(QObject* parent, const QString& title, const QString& text, Buttons buttons,
                                          Button defaultButton)
{
    return show(Kind::Critical, parent, title, text, buttons, defaultButton);
}

UserDialogs::Button UserDialogs::question(QObject* parent, const QString& title, const QString& text, Buttons buttons,
                                          Button defaultButton)
{
    return show(Kind::Question, parent, title, text, buttons, defaultButton);
}

bool UserDialogs::confirm(Question question, QObject* parent, const QString& title, const QString& text, Kind kind)
{
    // Only an explicit Ok counts; Cancel, a dismissed box (NoButton) and the unattended answer
    // Cancel all return false.
    return show(kind, parent, title, text, Buttons(Ok) | Cancel, NoButton, question) == Ok;
}

UserDialogs::Button UserDialogs::ask(Question question, Kind kind, QObject* parent, const QString& title,
                                     const QString& text, Buttons buttons, Button defaultButton)
{
    return show(kind, parent, title, text, buttons, defaultButton, question);
}

UserDialogs::Button UserDialogs::tell(Question question, Kind kind, QObject* parent, const QString& title,
                                      const QString& text)
{
    // Only Ok is offered, so the unattended implementation answers Ok.
    return show(kind, parent, title, text, Ok, NoButton, question);
}

} // namespace krv
