#pragma once

#include "seams/UserDialogs.h"

namespace krv {

// The desktop program's dialogs: the toolkit's message boxes, file dialog and input dialog.
class GuiUserDialogs final : public UserDialogs
{
public:
    // The title of a message box or text question given none.
    static QString untitledBoxTitle();

    Button showMessage(const Message& message) override;
    QString chooseFile(const FileRequest& request) override;
    std::optional<QString> askText(const TextRequest& request) override;
};

} // namespace krv
