#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "firmware/FirmwareImage.h"
#include "panels/BootLoaderPanel.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/ReadFlashPacket.h"
#include "support/WindowLock.h"
#include "support/DeviceFixture.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/RunQueueWait.h"
#include "support/SimulatedNetwork.h"
#include "support/Widgets.h"
#include "terminal/DebugTerminalWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

const QString kPowerWarning =
    "Q||WARNING:\nMake Sure Power is not interrupted during programming.\nDo you want to continue?";
const QString kReboot = "Q||Reboot now to launch the new firmware?";

// What happened on the GUI thread while an operation ran: how long the event loop went without serving a
// 5 ms timer, whether the window was ever enabled, and how the terminal's text grew.
struct LivenessRecord
{
    qint64 longestGapMs = 0;
    int ticksWhileBusy = 0;
    bool enabledWhileBusy = false;
    QList<int> terminalLinesWhileBusy;
};

} // namespace

// Operations started from the window run on the worker thread: the window repaints, terminals stream, boxes
// are answered on the GUI thread and the window stays locked until the operation ends. Everything runs
// against simulated boards on loopback, on the real clock where the timing is the point.
class TestLiveOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init() { FirmwareImage::instance().clear(); }
    void windowStaysAliveDuringAFlash();
    void closeIsRefusedWhileAnOperationRuns();
    void questionsMidOperationAreAnsweredOnTheGuiThread_data();
    void questionsMidOperationAreAnsweredOnTheGuiThread();
    void secondOperationIsRefusedNotQueued();
};

void TestLiveOperations::windowStaysAliveDuringAFlash()
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    BoardSimulator simulator;
    BoardSetup setup = zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader);
    SimulatedBoard* board = simulator.addBoard(setup);
    board->log().generateLines(-1, 40);
    board->log().setRate(200);
    KRV_START_SIMULATOR(simulator);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OperationRunner& runner = window.operationRunner();
    QTest::mouseClick(buttonOf(window, "scanButton"), Qt::LeftButton);
    QVERIFY(runner.waitUntilIdle(10000));
    window.findChild<QTableView*>(QStringLiteral("deviceTable"))->selectRow(0);
    QVERIFY(runner.waitUntilIdle(10000));
    QTest::mouseClick(buttonOf(window, "terminalButton"), Qt::LeftButton);
    DebugTerminalWindow* terminal = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<DebugTerminalWindow*>(widget))
            terminal = found;
    }
    QVERIFY(terminal);
    const std::unique_ptr<DebugTerminalWindow> terminalOwner(terminal);
    auto* terminalView = terminal->findChild<QPlainTextEdit*>(QStringLiteral("terminalView"));
    QTRY_VERIFY(terminalView->document()->blockCount() > 5);

    // 300 blocks of 256 words: three seconds at the protocol's pace of one block per 10 ms.
    const int blocks = 300;
    dialogs.chooseFileNext(writeFile(dir, "image.bin", zeltaImageFile(160 + blocks * 512, "A410", "0346")));
    QTest::mouseClick(buttonOf(window, "loadFileButton"), Qt::LeftButton);
    QVERIFY(runner.waitUntilIdle(10000));
    QVERIFY(FirmwareImage::instance().isLoaded());
    dialogs.clear();
    dialogs.answerNext(UserDialogs::Ok);     // power warning
    dialogs.answerNext(UserDialogs::Ok);     // success
    dialogs.answerNext(UserDialogs::Cancel); // no reboot

    LivenessRecord record;
    QElapsedTimer sinceLastTick;
    qint64 cpuWaitAtLastTickNs = 0; // time ready to run but given no CPU by a busy machine does not count
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (!runner.isBusy())
            return;
        const qint64 cpuWaitNs = runQueueWaitNs();
        const qint64 gapMs = sinceLastTick.restart() - (cpuWaitNs - cpuWaitAtLastTickNs) / 1'000'000;
        cpuWaitAtLastTickNs = cpuWaitNs;
        record.longestGapMs = std::max(record.longestGapMs, gapMs);
        ++record.ticksWhileBusy;
        record.enabledWhileBusy = record.enabledWhileBusy || !windowLocked(window);
        record.terminalLinesWhileBusy.append(terminalView->document()->blockCount());
    });
    QTest::mouseClick(buttonOf(window, "programFlashButton"), Qt::LeftButton);
    QVERIFY(runner.isBusy());
    sinceLastTick.start();
    cpuWaitAtLastTickNs = runQueueWaitNs();
    ticker.start();
    QElapsedTimer flash;
    flash.start();
    QVERIFY(runner.waitUntilIdle(30000));
    ticker.stop();

    QVERIFY(board->receivedCount(flash::kBlockCommand) >= blocks);
    QVERIFY2(flash.elapsed() >= blocks * 10, qPrintable(QString::number(flash.elapsed())));
    QVERIFY2(record.longestGapMs < 100, qPrintable(QStringLiteral("GUI thread silent for %1 ms").arg(record.longestGapMs)));
    QVERIFY(record.ticksWhileBusy > 100);
    QVERIFY(!record.enabledWhileBusy);
    QVERIFY(windowUnlocked(window));
    // The terminal kept showing lines all through: its text grew in every second of the flash, not at the end.
    const QList<int>& lines = record.terminalLinesWhileBusy;
    const qsizetype third = lines.size() / 3;
    QVERIFY2(lines[third] > lines.first() && lines[2 * third] > lines[third] && lines.last() > lines[2 * third],
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(lines.first())
                            .arg(lines[third])
                            .arg(lines[2 * third])
                            .arg(lines.last())));
    QCOMPARE(summary(dialogs.messages().first()), kPowerWarning);
    QCOMPARE(summary(dialogs.messages().last()), kReboot);
}

void TestLiveOperations::closeIsRefusedWhileAnOperationRuns()
{
    ScriptedDialogs dialogs;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSemaphore release;
    QVERIFY(window.operationRunner().start([&release] {
        release.acquire();
        return Outcome::done();
    }));
    // Whatever fails below, the operation must end, or the window's destructor waits for it for ever.
    const auto releaseOnExit = qScopeGuard([&release] { release.release(); });
    QVERIFY(windowLocked(window));

    // Neither the window's own close (the title bar) nor its Close button ends the program mid-operation;
    // each attempt says why in a box that asks nothing (this operation offers no Stop).
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCloseEvent event;
    QApplication::sendEvent(&window, &event);
    QVERIFY(!event.isAccepted());
    QVERIFY(window.isVisible());
    const QString why = QStringLiteral(
        "I||An operation is still talking to a board: the window stays open until it has ended.");
    QCOMPARE(summaries(dialogs.messages()), (QStringList{why, why}));

    release.release();
    QVERIFY(window.operationRunner().waitUntilIdle(5000));
    QVERIFY(windowUnlocked(window));
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
}

void TestLiveOperations::questionsMidOperationAreAnsweredOnTheGuiThread_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<UserDialogs::Button>>("answers");
    QTest::addColumn<QStringList>("kinds"); // the kind of each box, in order
    QTest::addColumn<quint32>("command");   // the command whose count shows how the operation went on
    QTest::addColumn<int>("count");

    using B = UserDialogs;
    QTest::newRow("reboot offer accepted")
        << false << "0346" << "programFlashButton" << QList<B::Button>{B::Ok, B::Ok, B::Ok, B::Ok}
        << QStringList{"Q", "I", "Q", "I"} << bootloader::kRebootCommand << 1; // the reboot's "Operation Complete"
    QTest::newRow("reboot offer declined")
        << false << "0346" << "programFlashButton" << QList<B::Button>{B::Ok, B::Ok, B::Cancel}
        << QStringList{"Q", "I", "Q"} << bootloader::kRebootCommand << 0;
    QTest::newRow("outdated firmware, then programs")
        << false << "0345" << "programFlashButton" << QList<B::Button>{B::Ok, B::Ok, B::Ok, B::Cancel}
        << QStringList{"Q", "C", "I", "Q"} << flash::kBlockCommand << 3;
    QTest::newRow("power warning declined")
        << false << "0346" << "programFlashButton" << QList<B::Button>{B::Cancel} << QStringList{"Q"}
        << flash::kStartCommand << 0;
    // The gateway's image differs from its flash at two words: Yes reads on to the end, No stops.
    QTest::newRow("verification continued")
        << true << "0215" << "verifyFlashButton" << QList<B::Button>{B::Yes, B::Yes} << QStringList{"W", "W"}
        << readflash::kCommand << 4;
    QTest::newRow("verification stopped") << true << "0215" << "verifyFlashButton" << QList<B::Button>{B::No}
                                          << QStringList{"W"} << readflash::kCommand << 2;
}

void TestLiveOperations::questionsMidOperationAreAnsweredOnTheGuiThread()
{
    QFETCH(bool, gateway);
    QFETCH(QString, revision);
    QFETCH(QString, button);
    QFETCH(QList<UserDialogs::Button>, answers);
    QFETCH(QStringList, kinds);
    QFETCH(quint32, command);
    QFETCH(int, count);

    DeviceFixture fixture;
    BoardSetup setup = gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader);
    setup.mode = BoardMode::BootLoader;
    setup.restartDelayMs = 100;
    KRV_START_BOARD(fixture, setup, {});
    OperationRunner runner;
    BootLoaderPanel panel(runner);
    panel.setController(fixture.controller());
    panel.setFirmwareOpEnabled(true);

    const QByteArray image = gateway ? gatewayImageFile(2000, qPrintable(revision))
                                     : zeltaImageFile(1028, "A410", qPrintable(revision));
    fixture.dialogs().chooseFileNext(fixture.writeFile("image.bin", image));
    QTest::mouseClick(buttonOf(panel, "loadFileButton"), Qt::LeftButton);
    QVERIFY(runner.waitUntilIdle(10000));
    QVERIFY(FirmwareImage::instance().isLoaded());
    if (gateway) {
        const FirmwareImage& loaded = FirmwareImage::instance();
        fixture.board()->setFlashContents(QByteArray(loaded.bytes().data(), loaded.length()));
        fixture.board()->setFlashWord(0x1A2, 0x7FF);
        fixture.board()->setFlashWord(0x300, 0);
    }
    fixture.dialogs().clear();
    for (UserDialogs::Button answer : std::as_const(answers))
        fixture.dialogs().answerNext(answer);

    QTest::mouseClick(buttonOf(panel, qPrintable(button)), Qt::LeftButton);
    QVERIFY(runner.waitUntilIdle(20000));

    QStringList shownKinds;
    for (const UserDialogs::Message& message : fixture.dialogs().messages())
        shownKinds.append(summary(message).left(1));
    QCOMPARE(shownKinds, kinds);
    for (QThread* thread : fixture.dialogs().messageThreads())
        QCOMPARE(thread, QThread::currentThread());
    QCOMPARE(fixture.board()->receivedCount(command), count);
}

void TestLiveOperations::secondOperationIsRefusedNotQueued()
{
    // A click that reaches a panel while an operation runs (the window is locked, but a panel may stand
    // alone) starts nothing, then or later.
    DeviceFixture fixture;
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), {});
    OperationRunner runner;
    BootLoaderPanel panel(runner);
    panel.setController(fixture.controller());
    panel.setFirmwareOpEnabled(false);
    QSemaphore release;
    QSignalSpy busy(&runner, &OperationRunner::busyChanged);
    QVERIFY(runner.start([&release] {
        release.acquire();
        return Outcome::done();
    }));
    fixture.dialogs().answerNext(UserDialogs::Ok);
    QTest::mouseClick(buttonOf(panel, "switchToLoaderButton"), Qt::LeftButton);
    release.release();
    QVERIFY(runner.waitUntilIdle(5000));
    QVERIFY(!fixture.board()->waitForReceived(1, 300));
    QVERIFY(fixture.dialogs().messages().isEmpty());
    QCOMPARE(busy.size(), 2); // busy once, idle once
}

QTEST_MAIN(TestLiveOperations)
#include "tst_liveoperations.moc"
