/*
 * Drives the debug terminal window offscreen against simulated boards on loopback addresses,
 * checking window placement, log text, scrolling, the password-gated menu and the loopback action.
 * Helpers at the top find the windows among Qt's top-level widgets and read each window's text,
 * start line and File menu. Each test builds its own simulator, windows and runner, and cleanup
 * deletes whatever windows are left. Windows are either opened from the main window's terminal
 * button or built directly with a null controller and runner, which leaves only their receiver
 * running. Tests that scale or fix the time install a clock override for their own scope before
 * any window exists.
 */
#include "app/MainWindow.h"
#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "controllers/CreateController.h"
#include "protocol/BootLoaderPacket.h"
#include "seams/Clock.h"
#include "support/FixedUtcClock.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "terminal/DebugTerminalWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// Password queued into the scripted prompt to unlock the dev actions; devAccess_data varies its
// case and spacing to show that only the exact text is accepted.
const QString kPassword = "qwpo;zmx";
// Marker in an entered list meaning that no text is queued before that trigger of the action.
const QString kCancel = "<cancel>";

// Collects every open terminal window, sorted left to right, so with the cascade the window opened
// first comes first.
QList<DebugTerminalWindow*> terminalWindows()
{
    QList<DebugTerminalWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<DebugTerminalWindow*>(widget))
            windows.append(window);
    }
    // Sorting by x gives a fixed order, since topLevelWidgets promises no order of its own.
    std::sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    return windows;
}

QPlainTextEdit* viewOf(QWidget* window)
{
    return window->findChild<QPlainTextEdit*>("terminalView");
}

QString textOf(QWidget* window)
{
    return viewOf(window)->toPlainText();
}

// The local port in the window's start line; 0 until it is shown.
int localPortOf(QWidget* window)
{
    // Static so the pattern is compiled once; MultilineOption lets ^ and $ match the start line on
    // any line of the view, not only the whole text.
    static const QRegularExpression startLine(
        R"(^>>>>>>>>>>>> Starting Debug Terminal: Remote [0-9.]+:\d+ \(Local (\d+)\) <<<<<<<<<<<<$)",
        QRegularExpression::MultilineOption);
    // With no match, captured(1) is empty and toInt yields 0, which waitForStart reads as not
    // started yet.
    return startLine.match(textOf(window)).captured(1).toInt();
}

bool waitForStart(QWidget* window)
{
    // Polls the view for up to five seconds until the start line shows a nonzero local port.
    return QTest::qWaitFor([window] { return localPortOf(window) != 0; }, 5000);
}

QAction* action(QWidget* window, const char* name)
{
    return window->findChild<QAction*>(QLatin1StringView(name));
}

// Returns the File menu's texts in order with separators dropped, so tests can compare the menu as
// a plain list.
QStringList menuTexts(QWidget* window)
{
    QStringList texts;
    for (const QAction* entry : window->findChild<QMenu*>("fileMenu")->actions()) {
        if (!entry->isSeparator())
            texts.append(entry->text());
    }
    return texts;
}

void appendToView(DebugTerminalWindow* window, const QString& text)
{
    // Calls the window's slot by name, as its receiver would, so text reaches the view without a
    // board; a QVERIFY failing here returns only from this helper, though the test is still marked
    // failed.
    QVERIFY(QMetaObject::invokeMethod(window, "onLineReceived", Q_ARG(QString, text)));
}

// Queues the right password first, so the prompt opened by the trigger receives it.
void grantDevAccess(ScriptedDialogs& dialogs, QWidget* window)
{
    dialogs.enterTextNext(kPassword);
    action(window, "devAccessAction")->trigger();
}

} // namespace

// Terminal windows driven offscreen, against simulated boards on loopback.
class TestDebugTerminalWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void cleanup();
    void terminalButtonOpensCascadedWindows_data();
    void terminalButtonOpensCascadedWindows();
    void twoBoardsTwoTerminals();
    void viewFollowsTheBottomOnlyNearIt_data();
    void viewFollowsTheBottomOnlyNearIt();
    void textWithoutNewlineContinuesTheLine();
    void devAccess_data();
    void devAccess();
    void ecatLoopback_data();
    void ecatLoopback();
    void ecatLoopbackWaitsForTheRunningOperation();
    void closingWhilePausedEndsTheThread();
    void windowsClosedAtOnceEndTheirThreads();
};

void TestDebugTerminalWindow::cleanup()
{
    // Windows made with new and no parent belong to no one in the test, so each one still open is
    // deleted here after every test function.
    qDeleteAll(terminalWindows());
}

void TestDebugTerminalWindow::terminalButtonOpensCascadedWindows_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QString>("title");

    QTest::newRow("zelta") << false << "ZELTA Debug Logger IP:127.0.0.2:62095 HW:A410";
    QTest::newRow("gateway, same title") << true << "ZELTA Debug Logger IP:127.0.0.2:62100 HW:F932";
}

void TestDebugTerminalWindow::terminalButtonOpensCascadedWindows()
{
    QFETCH(bool, gateway);
    QFETCH(QString, title);

    ScaledClock fast(20.0); // the presence check on selection
    const ClockOverride installed(fast);
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);

    MainWindow mainWindow;
    QTest::mouseClick(mainWindow.findChild<QPushButton*>("scanButton"), Qt::LeftButton);
    // Waits for the scan before selecting a row; the second wait lets the work started by the
    // selection end before the button's state is checked.
    QVERIFY(mainWindow.operationRunner().waitUntilIdle(10000));
    mainWindow.findChild<QTableView*>("deviceTable")->selectRow(0);
    QVERIFY(mainWindow.operationRunner().waitUntilIdle(10000));
    auto* terminalButton = mainWindow.findChild<QPushButton*>("terminalButton");
    QVERIFY(terminalButton->isEnabled());
    QTest::mouseClick(terminalButton, Qt::LeftButton);
    // Two clicks open two windows on the same board.
    QTest::mouseClick(terminalButton, Qt::LeftButton);

    const QList<DebugTerminalWindow*> windows = terminalWindows();
    QCOMPARE(windows.size(), 2);
    // Each new window sits 30 pixels further right and down than the one before: 40,40 and then
    // 70,70.
    QCOMPARE(windows[0]->pos(), QPoint(40, 40));
    QCOMPARE(windows[1]->pos(), QPoint(70, 70));
    for (DebugTerminalWindow* window : windows) {
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->size(), QSize(600, 800));
        QVERIFY(window->isVisible());
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(viewOf(window)->isReadOnly());
        QCOMPARE(menuTexts(window),
                 (QStringList{"Pause", "Resume", "Dev Access", "Save As...", "Save Continuously..."}));
        QVERIFY(waitForStart(window));
    }
    // Each window asked the board, on the board's own port, from a socket of its own.
    const int first = localPortOf(windows[0]);
    const int second = localPortOf(windows[1]);
    QVERIFY(first != second);
    // Gathers the sender port of every datagram the board received with command 0x90F9 and waits
    // until the set is exactly the two local ports, one for each window.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QSet<quint16> senders;
            for (const ReceivedDatagram& datagram : board->received()) {
                if (datagram.command() == 0x90F9)
                    senders.insert(datagram.senderPort);
            }
            return senders == QSet<quint16>{quint16(first), quint16(second)};
        },
        5000));
    QVERIFY(dialogs.messages().isEmpty());
}

void TestDebugTerminalWindow::twoBoardsTwoTerminals()
{
    BoardSimulator simulator;
    SimulatedBoard* two = simulator.addBoard(zeltaBoard("127.0.0.2"));
    SimulatedBoard* three = simulator.addBoard(gatewayBoard("127.0.0.3"));
    two->log().queueText("from two\n");
    three->log().queueText("from three\n");
    KRV_START_SIMULATOR(simulator);

    // Built directly with no controller or runner, so only each window's receiver runs.
    auto* twoWindow = new DebugTerminalWindow("127.0.0.2", 62095, "A410", nullptr, nullptr);
    auto* threeWindow = new DebugTerminalWindow("127.0.0.3", 62100, "F932", nullptr, nullptr);
    twoWindow->show();
    threeWindow->show();
    QVERIFY(QTest::qWaitFor([&] { return textOf(twoWindow).endsWith("from two\n"); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return textOf(threeWindow).endsWith("from three\n"); }, 5000));
    // Each view holds its own board's text and none of the other board's.
    QVERIFY(!textOf(twoWindow).contains("three"));
    QVERIFY(!textOf(threeWindow).contains("two"));

    QVERIFY(localPortOf(twoWindow) != localPortOf(threeWindow));
    // The port each board's log listener recorded is the local port printed in that window's start
    // line.
    QCOMPARE(two->log().listener()->port, quint16(localPortOf(twoWindow)));
    QCOMPARE(three->log().listener()->port, quint16(localPortOf(threeWindow)));
}

void TestDebugTerminalWindow::viewFollowsTheBottomOnlyNearIt_data()
{
    QTest::addColumn<int>("stepsUp");
    QTest::addColumn<bool>("follows");

    QTest::newRow("at the bottom") << 0 << true;
    QTest::newRow("4 steps up") << 4 << true;
    QTest::newRow("5 steps up") << 5 << false;
    // -1 stands for the top: the scroll bar is then set to 0 rather than to an offset from the
    // maximum.
    QTest::newRow("at the top") << -1 << false;
}

void TestDebugTerminalWindow::viewFollowsTheBottomOnlyNearIt()
{
    QFETCH(int, stepsUp);
    QFETCH(bool, follows);

    // No board at this address: the receiver only asks, and the view holds what the test appends.
    auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
    window->show();
    QVERIFY(waitForStart(window));
    // 200 lines make the text long enough for a scroll range above 100.
    for (int line = 0; line < 200; ++line)
        appendToView(window, QStringLiteral("line %1\n").arg(line));
    QScrollBar* scrollBar = viewOf(window)->verticalScrollBar();
    QVERIFY(scrollBar->maximum() > 100);
    QCOMPARE(scrollBar->value(), scrollBar->maximum());

    // With a maximum of, say, 300, four steps up sets 296 and the append pulls the view to the new
    // maximum, while five steps up sets 295 and it stays there.
    const int position = stepsUp < 0 ? 0 : scrollBar->maximum() - stepsUp;
    scrollBar->setValue(position);
    appendToView(window, "one more\nand more\n");
    QCOMPARE(scrollBar->value(), follows ? scrollBar->maximum() : position);

    // Back at the bottom, it follows again.
    scrollBar->setValue(scrollBar->maximum());
    appendToView(window, "again\n");
    QCOMPARE(scrollBar->value(), scrollBar->maximum());
}

void TestDebugTerminalWindow::textWithoutNewlineContinuesTheLine()
{
    // A fixed time of 9:05:07.042 gives every line the same stamp, which the view shows as
    // 9.5.7042.
    FixedUtcClock clock(QTime(9, 5, 7, 42));
    const ClockOverride installed(clock);
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    // The first piece ends without a newline, so the second piece continues that line under a
    // single stamp.
    board->log().queueText("temperature ");
    board->log().queueText("41 C\nfan on\n");
    KRV_START_SIMULATOR(simulator);

    auto* window = new DebugTerminalWindow("127.0.0.2", 62095, "A410", nullptr, nullptr);
    window->show();
    QVERIFY(QTest::qWaitFor([&] { return textOf(window).endsWith("fan on\n"); }, 5000));
    const QStringList lines = textOf(window).split(u'\n');
    // mid(1) skips the start line; the trailing empty entry comes from the final newline.
    QCOMPARE(lines.mid(1), (QStringList{"9.5.7042:  temperature 41 C", "9.5.7042:  fan on", ""}));
}

void TestDebugTerminalWindow::devAccess_data()
{
    QTest::addColumn<QStringList>("entered");
    QTest::addColumn<bool>("granted");

    QTest::newRow("right password") << QStringList{kPassword} << true;
    QTest::newRow("right password twice") << QStringList{kPassword, kPassword} << true;
    QTest::newRow("wrong, then right") << QStringList{"qwpo", kPassword} << true;
    QTest::newRow("case matters") << QStringList{"QWPO;ZMX"} << false;
    QTest::newRow("trailing space") << QStringList{kPassword + " "} << false;
    QTest::newRow("cancelled") << QStringList{kCancel} << false;
    QTest::newRow("empty") << QStringList{""} << false;
}

void TestDebugTerminalWindow::devAccess()
{
    QFETCH(QStringList, entered);
    QFETCH(bool, granted);

    ScriptedDialogs dialogs;
    auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
    // Each entry is one trigger of the action, so two entries prompt twice even once access is
    // granted.
    for (const QString& text : std::as_const(entered)) {
        if (text != kCancel)
            dialogs.enterTextNext(text);
        action(window, "devAccessAction")->trigger();
    }

    // The password-gated action joins the first three; the log's actions stay last.
    QStringList expected{"Pause", "Resume", "Dev Access"};
    if (granted)
        expected.append("Ecat Loopback");
    expected << "Save As..."
             << "Save Continuously...";
    QCOMPARE(menuTexts(window), expected);
    QVERIFY(dialogs.messages().isEmpty()); // a wrong password is ignored silently
    // One prompt per trigger: the right password entered twice still makes two requests.
    QCOMPARE(dialogs.textRequests().size(), entered.size());
    const UserDialogs::TextRequest& prompt = dialogs.textRequests().constFirst();
    QCOMPARE(prompt.title, QStringLiteral("KRV Device Manager"));
    QCOMPARE(prompt.label, QStringLiteral("Enter Password"));
    QCOMPARE(prompt.initialText, QString());
    QVERIFY(prompt.password);
    QCOMPARE(prompt.parent, window);
}

void TestDebugTerminalWindow::ecatLoopback_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<int>("port");

    QTest::newRow("zelta, its port") << false << 62095;
    QTest::newRow("gateway, its port") << true << 62100;
    // The gateway takes the command on its own port whatever it is given.
    QTest::newRow("gateway, another port") << true << 5000;
}

void TestDebugTerminalWindow::ecatLoopback()
{
    QFETCH(bool, gateway);
    QFETCH(int, port);

    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    // The controller is made for the simulated board's identity; the window is only handed get(),
    // so the test keeps ownership.
    std::unique_ptr<KRVController> controller = createController(identityOf(board->setup()));

    OperationRunner runner;
    auto* window = new DebugTerminalWindow("127.0.0.2", port, gateway ? "F932" : "A410", controller.get(), &runner);
    grantDevAccess(dialogs, window);
    action(window, "ecatLoopbackAction")->trigger();
    QVERIFY(runner.waitUntilIdle(5000));
    // Exactly one loopback command reached the board, whatever port the window was given.
    QCOMPARE(board->receivedCount(bootloader::kLoopbackCommand), 1);
    QVERIFY(board->ecatLoopback());
    QVERIFY(dialogs.messages().isEmpty());

    // The main window deletes the controller when another board is selected: the action then does nothing.
    controller.reset();
    // With the controller gone the trigger starts nothing: the runner stays idle and no second
    // command arrives within 200 ms.
    action(window, "ecatLoopbackAction")->trigger();
    QVERIFY(!runner.isBusy());
    QVERIFY(!board->waitForReceived(2, 200, bootloader::kLoopbackCommand));
    QVERIFY(dialogs.messages().isEmpty());
}

void TestDebugTerminalWindow::ecatLoopbackWaitsForTheRunningOperation()
{
    // Another operation holds the board: the loopback cannot start in the middle of it, neither through the
    // action (disabled) nor around it (the board's link is held).
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    std::unique_ptr<KRVController> controller = createController(identityOf(board->setup()));
    OperationRunner runner;
    auto* window = new DebugTerminalWindow("127.0.0.2", 62095, "A410", controller.get(), &runner);
    grantDevAccess(dialogs, window);
    QAction* loopback = action(window, "ecatLoopbackAction");
    QVERIFY(loopback->isEnabled());

    // The held operation blocks on this semaphore until the test releases it, keeping the runner
    // busy for as long as the checks take.
    QSemaphore release;
    QVERIFY(runner.startOn(*controller, [&release](KRVController&) {
        release.acquire();
        return Outcome::done();
    }));
    // While the runner is busy the action is disabled, so the trigger below does nothing.
    QVERIFY(!loopback->isEnabled());
    loopback->trigger();
    OperationRunner secondFrontEnd;
    // A second runner cannot start on the same controller while the first one holds it.
    QVERIFY(!secondFrontEnd.startOn(*controller, [](KRVController& held) { return held.enableEcatLoopback(62095); }));
    release.release();
    QVERIFY(runner.waitUntilIdle(5000));
    QVERIFY(loopback->isEnabled());
    // Once released, still nothing was sent: the trigger on the disabled action was dropped, not
    // queued.
    QVERIFY(!board->waitForReceived(1, 200, bootloader::kLoopbackCommand));

    // Enabled again, the trigger now sends exactly one command.
    loopback->trigger();
    QVERIFY(runner.waitUntilIdle(5000));
    QCOMPARE(board->receivedCount(bootloader::kLoopbackCommand), 1);
}

void TestDebugTerminalWindow::closingWhilePausedEndsTheThread()
{
    BoardSimulator simulator;
    simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);

    // The QPointer turns null when the window is deleted, which the end of the test waits for.
    QPointer<DebugTerminalWindow> window = new DebugTerminalWindow("127.0.0.2", 62095, "A410", nullptr, nullptr);
    window->show();
    QVERIFY(waitForStart(window));
    // The receiver's thread is a child of the window, so it can be found and its finished signal
    // watched.
    auto* thread = window->findChild<QThread*>();
    QVERIFY(thread && thread->isRunning());
    QSignalSpy finished(thread, &QThread::finished);

    action(window, "pauseAction")->trigger();
    // Pause writes its line right after the start line; resume and the second pause each add a
    // line of their own.
    QVERIFY(textOf(window).endsWith("<<<<<<<<<<<<\nPaused\n"));
    action(window, "resumeAction")->trigger();
    action(window, "pauseAction")->trigger();
    QVERIFY(textOf(window).endsWith("Paused\nResumed\nPaused\n"));

    QVERIFY(window->close());
    // QTRY_VERIFY keeps the event loop turning, so the deletion that WA_DeleteOnClose asks for can
    // take place.
    QTRY_VERIFY(window.isNull()); // deleted on close, after its thread has finished
    QCOMPARE(finished.count(), 1);
}

void TestDebugTerminalWindow::windowsClosedAtOnceEndTheirThreads()
{
    // Windows closed before their receivers got going must not wait for ever for their threads.
    for (int round = 0; round < 20; ++round) {
        // Never shown, so the window is deleted before its receiver could have got going.
        auto* window = new DebugTerminalWindow("127.0.0.9", 62095, "A410", nullptr, nullptr);
        QThread* thread = window->findChild<QThread*>();
        QSignalSpy finished(thread, &QThread::finished);
        delete window;
        // finished has already been counted once delete returns, so the window's destruction did
        // not end before its thread did; twenty rounds vary the timing.
        QCOMPARE(finished.count(), 1);
    }
}

// QTEST_MAIN creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestDebugTerminalWindow)
#include "tst_debugterminalwindow.moc"
