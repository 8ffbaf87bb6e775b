#include "terminal/DebugTerminalWindow.h"

#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "seams/UserDialogs.h"
#include "terminal/DebugTerminal.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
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
    ecatLoopbackAction = fileMenu->addAction(QStringLiteral("Ecat Loopback"));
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

} // namespace krv
