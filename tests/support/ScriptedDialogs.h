#pragma once

#include "seams/MainThreadDialogs.h"
#include "seams/UserDialogs.h"

#include <QList>
#include <QQueue>

class QThread;

namespace krv::test {

// Records every box, file chooser and prompt the code under test shows, and answers from queues the test
// fills beforehand. Without a queued answer a box gets its most cautious button (Cancel or No when offered,
// else Ok), a file chooser is cancelled and a prompt declined. Installs itself for its lifetime behind
// MainThreadDialogs, as the program installs its widget dialogs: boxes that a worker thread raises are
// answered on the main thread, and messageThreads() tells on which thread each box was answered.
class ScriptedDialogs final : public UserDialogs
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answerNext(Button button) { m_answers.enqueue(button); }
    void chooseFileNext(const QString& path) { m_files.enqueue(path); }
    void enterTextNext(const QString& text) { m_texts.enqueue(text); }

    const QList<Message>& messages() const { return m_messages; }
    const QList<QThread*>& messageThreads() const { return m_messageThreads; }
    const QList<FileRequest>& fileRequests() const { return m_fileRequests; }
    const QList<TextRequest>& textRequests() const { return m_textRequests; }
    QStringList messageTexts() const;
    void clear();

    Button showMessage(const Message& message) override;
    QString chooseFile(const FileRequest& request) override;
    std::optional<QString> askText(const TextRequest& request) override;

private:
    MainThreadDialogs m_onMainThread{*this};
    UserDialogs* m_previous;
    QQueue<Button> m_answers;
    QQueue<QString> m_files;
    QQueue<QString> m_texts;
    QList<Message> m_messages;
    QList<QThread*> m_messageThreads;
    QList<FileRequest> m_fileRequests;
    QList<TextRequest> m_textRequests;
};

} // namespace krv::test
