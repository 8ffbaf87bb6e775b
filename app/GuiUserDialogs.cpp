#include "app/GuiUserDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace krv {

namespace {

QWidget* widgetOf(QObject* parent)
{
    return qobject_cast<QWidget*>(parent);
}

// A box given no title shows the program's name. The program sets no application display name for this:
// Qt would append that name to every window title that does not already end with it.
QString titleOrProgramName(const QString& title)
{
    return title.isEmpty() ? GuiUserDialogs::untitledBoxTitle() : title;
}

} // namespace

QString GuiUserDialogs::untitledBoxTitle()
{
    return QStringLiteral("KRV Device Manager");
}

UserDialogs::Button GuiUserDialogs::showMessage(const Message& message)
{
    // Our button values are the toolkit's, so they pass through unchanged.
    const auto buttons = QMessageBox::StandardButtons::fromInt(int(message.buttons.toInt()));
    const auto defaultButton = QMessageBox::StandardButton(message.defaultButton);
    QWidget* parent = widgetOf(message.parent);
    const QString title = titleOrProgramName(message.title);
    QMessageBox::StandardButton chosen = QMessageBox::NoButton;
    switch (message.kind) {
    case Kind::Information:
        chosen = QMessageBox::information(parent, title, message.text, buttons, defaultButton);
        break;
    case Kind::Warning:
        chosen = QMessageBox::warning(parent, title, message.text, buttons, defaultButton);
        break;
    case Kind::Critical:
        chosen = QMessageBox::critical(parent, title, message.text, buttons, defaultButton);
        break;
    case Kind::Question:
        chosen = QMessageBox::question(parent, title, message.text, buttons, defaultButton);
        break;
    }
    return Button(quint32(chosen));
}

QString GuiUserDialogs::chooseFile(const FileRequest& request)
{
    QWidget* parent = widgetOf(request.parent);
    if (request.mode == FileRequest::Mode::Save)
        return QFileDialog::getSaveFileName(parent, request.caption, request.directory, request.filter);
    return QFileDialog::getOpenFileName(parent, request.caption, request.directory, request.filter);
}

std::optional<QString> GuiUserDialogs::askText(const TextRequest& request)
{
    bool accepted = false;
    const QString text = QInputDialog::getText(
        widgetOf(request.parent), titleOrProgramName(request.title), request.label,
        request.password ? QLineEdit::Password : QLineEdit::Normal, request.initialText, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

} // namespace krv
