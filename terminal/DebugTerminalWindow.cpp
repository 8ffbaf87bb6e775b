#include "terminal/DebugTerminalWindow.h"

#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "seams/UserDialogs.h"
#include "terminal/DebugTerminal.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

namespace krv {

namespace {

// How far above the bottom the view may be and still follow new text.
constexpr int kFollowSteps = 4;
// Painting is what a busy log costs. The view takes every piece at once; the first piece after a quiet spell
// is painted at once, the ones that follow it within this time are painted together when it has passed.
constexpr int kRepaintIntervalMs = 750;

const QString kDevPassword = QStringLiteral("qwpo;zmx");

} // namespace

DebugTerminalWindow::DebugTerminalWindow(QString ipAddr, int port, QString hardware, KRVController* controller,
                                         OperationRunner* runner, QWidget* parent)
    : QMainWindow(parent), port(port), controller(controller), runner(runner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ZELTA Debug Logger IP:%1:%2 HW:%3").arg(ipAddr).arg(port).arg(hardware));
    resize(600, 800);

    textView = new QPlainTextEdit(this);
    textView->setObjectName(QStringLiteral("terminalView"));
    textView->setReadOnly(true);
    // Long log lines wrap at the view's width, as a plain text view does; wrapping costs the view about a
    // fifth more memory per line, which the terminal's memory budget allows for.
    textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The boards log plain ASCII, which needs no text shaping; skipping it halves what each line costs.
    QFont viewFont = textView->font();
    viewFont.setStyleStrategy(QFont::PreferNoShaping);
    textView->setFont(viewFont);
    // A log only grows: an undo history of every piece would cost memory and serve nobody.
    textView->setUndoRedoEnabled(false);
    setCentralWidget(textView);
    repaintTimer = new QTimer(this);
    repaintTimer->setSingleShot(true);
    repaintTimer->setInterval(kRepaintIntervalMs);
    connect(repaintTimer, &QTimer::timeout, this, &DebugTerminalWindow::paintCollectedText);

    fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction* pauseAction = fileMenu->addAction(QStringLiteral("Pause"));
    pauseAction->setObjectName(QStringLiteral("pauseAction"));
    connect(pauseAction, &QAction::triggered, this, &DebugTerminalWindow::onPauseTriggered);
    QAction* resumeAction = fileMenu->addAction(QStringLiteral("Resume"));
    resumeAction->setObjectName(QStringLiteral("resumeAction"));
    connect(resumeAction, &QAction::triggered, this, &DebugTerminalWindow::onResumeTriggered);
    QAction* devAccessAction = fileMenu->addAction(QStringLiteral("Dev Access"));
    devAccessAction->setObjectName(QStringLiteral("devAccessAction"));
    connect(devAccessAction, &QAction::triggered, this, &DebugTerminalWindow::onDevAccessTriggered);
    saveActionsSeparator = fileMenu->addSeparator();
    QAction* saveAsAction = fileMenu->addAction(QStringLiteral("Save As..."));
    saveAsAction->setObjectName(QStringLiteral("saveAsAction"));
    saveAsAction->setShortcut(QKeySequence::SaveAs);
    connect(saveAsAction, &QAction::triggered, this, &DebugTerminalWindow::onSaveAsTriggered);
    saveContinuouslyAction = fileMenu->addAction(QStringLiteral("Save Continuously..."));
    saveContinuouslyAction->setObjectName(QStringLiteral("saveContinuouslyAction"));
    saveContinuouslyAction->setCheckable(true);
    connect(saveContinuouslyAction, &QAction::toggled, this, &DebugTerminalWindow::onSaveContinuouslyToggled);

    QMenu* editMenu = menuBar()->addMenu(QStringLiteral("Edit"));
    editMenu->setObjectName(QStringLiteral("editMenu"));
    QAction* findAction = editMenu->addAction(QStringLiteral("Find..."));
    findAction->setObjectName(QStringLiteral("findAction"));
    findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(findAction, &QAction::triggered, this, &DebugTerminalWindow::onFindTriggered);

    receiverThread = new QThread(this);
    receiverThread->setObjectName(QStringLiteral("debug terminal %1").arg(ipAddr));
    receiver = new DebugTerminal(); // no parent: it moves to its own thread
    receiver->moveToThread(receiverThread);
    connect(receiver, &DebugTerminal::lineReceived, this, &DebugTerminalWindow::onLineReceived);
    connect(receiverThread, &QThread::finished, receiver, &QObject::deleteLater);
    // Runs in the receiver thread (the receiver is the context), where it blocks until stop().
    DebugTerminal* const started = receiver;
    connect(receiverThread, &QThread::started, receiver,
            [started, ipAddr, port] { started->startClient(ipAddr, port); });
    receiverThread->start();
}

DebugTerminalWindow::~DebugTerminalWindow()
{
    receiver->stop();
    // Also reaches a receiver whose startClient() has not begun yet (and would clear the stop flag).
    receiverThread->requestInterruption();
    receiverThread->quit();
    receiverThread->wait();
}

void DebugTerminalWindow::closeEvent(QCloseEvent* event)
{
    receiver->stop();
    transcript.stopContinuous();
    QMainWindow::closeEvent(event);
}

void DebugTerminalWindow::onLineReceived(QString text)
{
    QScrollBar* scrollBar = textView->verticalScrollBar();
    const int value = scrollBar->value();
    const int maximum = scrollBar->maximum();

    QTextCursor cursor(textView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);

    if (value >= maximum - kFollowSteps)
        scrollBar->setValue(scrollBar->maximum());

    // Kept apart from the view, which may let its oldest lines go: a saved log holds every line shown.
    if (!transcript.append(TerminalTranscript::asShown(text))) {
        const QString path = transcript.continuousPath();
        const QString reason = transcript.continuousError();
        saveContinuouslyAction->setChecked(false);
        UserDialogs::warning(this, QStringLiteral("Save Continuously"),
                             QStringLiteral("The log could no longer be written to %1:\n%2\n\nSaving has stopped.")
                                 .arg(QDir::toNativeSeparators(path), reason));
    }

    if (!repaintTimer->isActive())
        repaintTimer->start(); // painted now; what follows soon after waits for the timer
    else if (textView->updatesEnabled())
        textView->setUpdatesEnabled(false);
}

void DebugTerminalWindow::paintCollectedText()
{
    if (textView->updatesEnabled())
        return; // nothing came since the last paint: the next piece is painted at once again
    textView->setUpdatesEnabled(true);
    repaintTimer->start();
}

void DebugTerminalWindow::onPauseTriggered()
{
    receiver->pause();
}

void DebugTerminalWindow::onResumeTriggered()
{
    receiver->resume();
}

void DebugTerminalWindow::onDevAccessTriggered()
{
    const std::optional<QString> password =
        UserDialogs::instance().askText({.title = QStringLiteral("KRV Device Manager"),
                                         .label = QStringLiteral("Enter Password"),
                                         .initialText = QString(),
                                         .password = true,
                                         .parent = this});
    if (!password || *password != kDevPassword || ecatLoopbackAction)
        return;
    ecatLoopbackAction = new QAction(QStringLiteral("Ecat Loopback"), fileMenu);
    fileMenu->insertAction(saveActionsSeparator, ecatLoopbackAction);
    ecatLoopbackAction->setObjectName(QStringLiteral("ecatLoopbackAction"));
    connect(ecatLoopbackAction, &QAction::triggered, this, &DebugTerminalWindow::onEcatLoopbackTriggered);
    if (runner) {
        ecatLoopbackAction->setEnabled(!runner->isBusy());
        connect(runner, &OperationRunner::busyChanged, ecatLoopbackAction,
                [action = ecatLoopbackAction](bool busy) { action->setEnabled(!busy); });
    }
}

void DebugTerminalWindow::onEcatLoopbackTriggered()
{
    if (controller && runner)
        runner->startOn(*controller,
                        [loopbackPort = port](KRVController& board) { return board.enableEcatLoopback(loopbackPort); });
}

QString DebugTerminalWindow::chooseLogFile(const QString& caption)
{
    return UserDialogs::instance().chooseFile({.mode = UserDialogs::FileRequest::Mode::Save,
                                               .caption = caption,
                                               .directory = QString(),
                                               .filter = QStringLiteral("Log Files (*.log *.txt);;All Files (*.*)"),
                                               .parent = this});
}

void DebugTerminalWindow::onSaveAsTriggered()
{
    const QString path = chooseLogFile(QStringLiteral("Save Log As"));
    if (path.isEmpty())
        return;
    QString error;
    if (!transcript.saveTo(path, error))
        UserDialogs::critical(
            this, QStringLiteral("Save As"),
            QStringLiteral("The log could not be written to %1:\n%2").arg(QDir::toNativeSeparators(path), error));
}

void DebugTerminalWindow::onSaveContinuouslyToggled(bool on)
{
    if (!on) {
        transcript.stopContinuous();
        return;
    }
    if (transcript.isContinuous())
        return;
    const QString path = chooseLogFile(QStringLiteral("Save Log Continuously"));
    QString error;
    if (!path.isEmpty() && transcript.startContinuous(path, error))
        return;
    const QSignalBlocker quiet(saveContinuouslyAction); // untick without asking again
    saveContinuouslyAction->setChecked(false);
    if (!path.isEmpty())
        UserDialogs::critical(
            this, QStringLiteral("Save Continuously"),
            QStringLiteral("The log could not be written to %1:\n%2").arg(QDir::toNativeSeparators(path), error));
}

void DebugTerminalWindow::onFindTriggered()
{
    const std::optional<QString> text = UserDialogs::instance().askText({.title = QStringLiteral("Find"),
                                                                         .label = QStringLiteral("Find:"),
                                                                         .initialText = findText,
                                                                         .password = false,
                                                                         .parent = this});
    if (!text || text->isEmpty())
        return;
    findText = *text;
    if (!findNext(findText))
        UserDialogs::information(this, QStringLiteral("Find"), QStringLiteral("\"%1\" was not found.").arg(findText));
}

bool DebugTerminalWindow::findNext(const QString& text)
{
    if (textView->find(text))
        return true;
    // Past the last match: wrap around to the top.
    QTextCursor fromTop(textView->document());
    fromTop.movePosition(QTextCursor::Start);
    const QTextCursor found = textView->document()->find(text, fromTop);
    if (found.isNull())
        return false;
    textView->setTextCursor(found);
    return true;
}

} // namespace krv
