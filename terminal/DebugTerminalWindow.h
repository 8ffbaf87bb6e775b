#pragma once

#include "terminal/TerminalTranscript.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMenu;
class QPlainTextEdit;
class QThread;
class QTimer;

namespace krv {

class DebugTerminal;
class KRVController;
class OperationRunner;

// A top-level window that shows one board's debug log. It owns a receiver thread running a DebugTerminal,
// appends whatever the receiver emits, and offers Pause, Resume and, behind a password, the board's EtherCAT
// loopback. Everything shown can be saved to a file at once (Save As...) or as it arrives (Save Continuously...),
// and searched (Find...). Deletes itself when closed; several can be open at once.
class DebugTerminalWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `controller` is not owned: the main window deletes it on every change of selection, after which the
    // window simply no longer reaches it. The EtherCAT loopback runs through `runner`, the main window's, so
    // that it never talks to the board in the middle of another operation; while one runs it is unavailable.
    DebugTerminalWindow(QString ipAddr, int port, QString hardware, KRVController* controller, OperationRunner* runner,
                        QWidget* parent = nullptr);
    ~DebugTerminalWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onLineReceived(QString text);
    void onPauseTriggered();
    void onResumeTriggered();
    void onDevAccessTriggered();
    void onEcatLoopbackTriggered();
    void onSaveAsTriggered();
    void onSaveContinuouslyToggled(bool on);
    void onFindTriggered();

private:
    // Shows the text that came while painting was held back.
    void paintCollectedText();
    // A file name chosen for saving the log; empty when the user cancelled.
    QString chooseLogFile(const QString& caption);
    // Selects the next match of `text` after the cursor, from the top when none follows. False when none.
    bool findNext(const QString& text);

    int port;
    QPointer<KRVController> controller;
    QPointer<OperationRunner> runner;
    QPlainTextEdit* textView = nullptr;
    QMenu* fileMenu = nullptr;
    QThread* receiverThread = nullptr;
    DebugTerminal* receiver = nullptr; // lives on receiverThread, deleted when it finishes
    QAction* ecatLoopbackAction = nullptr;
    QAction* saveActionsSeparator = nullptr; // the password-gated action goes above it
    QAction* saveContinuouslyAction = nullptr;
    TerminalTranscript transcript;
    QString findText;
    QTimer* repaintTimer = nullptr; // while it runs, the view collects text without painting it
};

} // namespace krv
