#pragma once

#include "seams/UserDialogs.h"

namespace krv {

// Shows every box on the application's main thread, whichever thread asks. Device operations run on worker
// threads, but boxes, file choosers and prompts are widgets, which live on the main thread only: a worker's
// request is carried over with a blocking queued call, and the worker waits there for the user's answer.
// Called on the main thread (or without an application) it shows the box directly. The order of the boxes
// is the order in which they were asked for.
class MainThreadDialogs final : public UserDialogs
{
public:
    explicit MainThreadDialogs(UserDialogs& shown) : m_shown(shown) {}

    Button showMessage(const Message& message) override;
    QString chooseFile(const FileRequest& request) override;
    std::optional<QString> askText(const TextRequest& request) override;

private:
    UserDialogs& m_shown;
};

} // namespace krv
