#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace krv {

// Everything the program asks or tells the user goes through this interface: message boxes, questions,
// file choosers and text prompts. The desktop program installs the widget implementation; tests install a
// scripted one that records every box and answers from a queue; a command-line front end can install one
// that prints and answers from its flags. The core never includes a widget header.
class UserDialogs
{
public:
    enum class Kind { Information, Warning, Critical, Question };

    // Values are those of the toolkit's standard buttons, so the widget side passes them straight through.
    enum Button : quint32 {
        NoButton = 0x00000000,
        Ok = 0x00000400,
        Yes = 0x00004000,
        No = 0x00010000,
        Cancel = 0x00400000,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    // The identity of every question an operation can ask, so that a front end that answers for the user
    // (the command line, from its flags) answers by identity and never by the question's words. Boxes that
    // only tell something carry None.
    enum class Question {
        None,
        PowerWarning,       // keep the power on while programming the flash?
        OutdatedFirmware,   // an image known to put an A410 into its error mode (a box that only warns)
        RebootOffer,        // reboot now to launch the new firmware?
        ContinueVerify,     // the flash differs from the image here: go on reading?
        ChangeAddress,      // give the selected board a new IP address?
        ChangeAllAddresses, // give every board that hears a broadcast a new IP address?
        AutoAssign,         // give the boards on each adapter's network the address a.b.c.95?
        SwitchToLoader,     // restart the board into its boot loader?
        FpgaPowerWarning,   // keep the power on while programming the FPGA?
    };

    struct Message
    {
        Kind kind = Kind::Information;
        QString title;
        QString text;
        Buttons buttons = Ok;
        Button defaultButton = NoButton;
        QObject* parent = nullptr; // a widget, or null for a box without parent
        Question question = Question::None;
    };

    struct FileRequest
    {
        enum class Mode { Open, Save };
        Mode mode = Mode::Open;
        QString caption;
        QString directory;
        QString filter;
        QObject* parent = nullptr;
    };

    struct TextRequest
    {
        QString title;
        QString label;
        QString initialText;
        bool password = false; // echo as dots
        QObject* parent = nullptr;
    };

    virtual ~UserDialogs() = default;

    // Shows a modal box and returns the button the user chose (NoButton when the box was dismissed).
    virtual Button showMessage(const Message& message) = 0;
    // Returns the chosen path, or an empty text when the user cancelled.
    virtual QString chooseFile(const FileRequest& request) = 0;
    // Returns the entered text, or nothing when the user cancelled.
    virtual std::optional<QString> askText(const TextRequest& request) = 0;

    // The installed implementation. Without one, boxes are logged and answered with their most cautious
    // button (Cancel or No when offered), so an unattended run never confirms anything by itself.
    static UserDialogs& instance();
    // Installs `dialogs` (not owned; null restores the default) and returns the previous one.
    static UserDialogs* install(UserDialogs* dialogs);

    // Shorthands in the toolkit's message box style.
    static Button information(QObject* parent, const QString& title, const QString& text, Buttons buttons = Ok,
                              Button defaultButton = NoButton);
    static Button warning(QObject* parent, const QString& title, const QString& text, Buttons buttons = Ok,
                          Button defaultButton = NoButton);
    static Button critical(QObject* parent, const QString& title, const QString& text, Buttons buttons = Ok,
                           Button defaultButton = NoButton);
    static Button question(QObject* parent, const QString& title, const QString& text,
                           Buttons buttons = Buttons(Yes) | No, Button defaultButton = NoButton);
    // An Ok/Cancel box of `kind` asking `question`; true only when the user chose Ok (anything else abandons
    // the operation).
    static bool confirm(Question question, QObject* parent, const QString& title, const QString& text,
                        Kind kind = Kind::Question);
    // A box of `kind` asking `question` with `buttons`; the chosen button.
    static Button ask(Question question, Kind kind, QObject* parent, const QString& title, const QString& text,
                      Buttons buttons, Button defaultButton = NoButton);
    // A box that only tells something, carrying `question`'s identity (the outdated-firmware warning).
    static Button tell(Question question, Kind kind, QObject* parent, const QString& title, const QString& text);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(UserDialogs::Buttons)

// Installs a dialogs implementation for the lifetime of the guard.
class UserDialogsOverride
{
public:
    explicit UserDialogsOverride(UserDialogs& dialogs) : m_previous(UserDialogs::install(&dialogs)) {}
    ~UserDialogsOverride() { UserDialogs::install(m_previous); }
    UserDialogsOverride(const UserDialogsOverride&) = delete;
    UserDialogsOverride& operator=(const UserDialogsOverride&) = delete;

private:
    UserDialogs* m_previous;
};

} // namespace krv
