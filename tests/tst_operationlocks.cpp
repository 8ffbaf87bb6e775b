#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "firmware/FirmwareImage.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/ReadFlashPacket.h"
#include "seams/Clock.h"
#include "support/WindowLock.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/RecordingWaitCursor.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/VirtualClock.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

enum class Start { Scan, AutoAssign, Select, Button };

struct Operation
{
    Start start = Start::Button;
    const char* button = nullptr;  // for Start::Button
    QByteArray loadFirst;          // a firmware image to load through Load File before the operation
    QByteArray chosenFile;         // the file the operation's chooser gets
    QList<UserDialogs::Button> answers;
    quint32 command = 0;           // a command the board must have received from the operation
};

} // namespace

Q_DECLARE_METATYPE(Operation)

// Every operation started from the main window locks the whole window while it runs (so no second one can
// start and no click is queued) and shows the wait cursor while it talks to the board; both are back to
// normal afterwards. The window's state is sampled on its own thread every millisecond while the operation
// runs on the worker.
class TestOperationLocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void lockAndWaitCursor_data();
    void lockAndWaitCursor();
};

void TestOperationLocks::lockAndWaitCursor_data()
{
    QTest::addColumn<BoardSetup>("board");
    QTest::addColumn<Operation>("operation");

    using B = UserDialogs;
    const BoardSetup inBootLoader = zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader);
    const BoardSetup running = zeltaBoard("127.0.0.2", 0xA410);
    const QByteArray fpgaFile(1500, 'f');

    QTest::newRow("scan") << running << Operation{Start::Scan, nullptr, {}, {}, {}, identify::kCommand};
    QTest::newRow("auto-assign") << running
                                 << Operation{Start::AutoAssign, nullptr, {}, {}, {B::Ok, B::Ok}, ipassign::kCommand};
    QTest::newRow("selection's presence check")
        << running << Operation{Start::Select, nullptr, {}, {}, {}, identify::kCommand};
    for (const quint16 model : {0xA410, 0xA411, 0xA412, 0xA414}) {
        const QString name = QString::number(model, 16).toUpper();
        BoardSetup board = zeltaBoard("127.0.0.2", model, BoardMode::BootLoader);
        // The lock does not depend on the outcome: an A410 build, which some of these boot loaders refuse
        // (a box, then the presence check), is enough.
        const QByteArray image = zeltaImageFile(1028, "A410", "0346");
        QTest::newRow(qPrintable(name + ", Program Flash"))
            << board
            << Operation{Start::Button, "programFlashButton", image, {}, {B::Ok, B::Ok, B::Cancel}, flash::kStartCommand};
        QTest::newRow(qPrintable(name + ", FPGA Fast Prog"))
            << board << Operation{Start::Button, "fpgaFastProgButton", {}, fpgaFile, {B::Ok, B::Ok},
                                  fpga::kFinishCommand};
        QTest::newRow(qPrintable(name + ", FPGA Slow Prog"))
            << board << Operation{Start::Button, "fpgaSlowProgButton", {}, fpgaFile, {B::Ok, B::Ok},
                                  fpga::kFinishCommand};
    }
    // The A462 programs its FPGA itself, through its firmware: it locks all the same.
    BoardSetup a462 = genericBoard("127.0.0.2", 0xA462);
    a462.mode = BoardMode::BootLoader;
    QTest::newRow("A462, FPGA Slow Prog")
        << a462 << Operation{Start::Button, "fpgaSlowProgButton", {}, fpgaFile, {B::Ok, B::Ok}, fpga::kFinishCommand};
    BoardSetup gateway = gatewayBoard("127.0.0.2");
    gateway.mode = BoardMode::BootLoader;
    QTest::newRow("gateway, Verify Flash")
        << gateway
        << Operation{Start::Button, "verifyFlashButton", gatewayImageFile(64000, "0215"), {}, {B::Yes, B::Yes},
                     readflash::kCommand};
    BoardSetup restarting = inBootLoader;
    restarting.restartDelayMs = 50;
    QTest::newRow("Reboot Device") << restarting
                                   << Operation{Start::Button, "rebootDeviceButton", {}, {}, {B::Ok},
                                                bootloader::kRebootCommand};
    BoardSetup switching = running;
    switching.restartDelayMs = 50;
    QTest::newRow("Switch To Loader") << switching
                                      << Operation{Start::Button, "switchToLoaderButton", {}, {}, {B::Ok, B::Ok},
                                                   bootloader::kSwitchCommand};
}

void TestOperationLocks::lockAndWaitCursor()
{
    QFETCH(BoardSetup, board);
    QFETCH(Operation, operation);

    VirtualClock virtualClock;
    const ClockOverride clock(virtualClock);
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    FirmwareImage::instance().clear();
    BoardSimulator simulator;
    SimulatedBoard* simulated = simulator.addBoard(board);
    KRV_START_SIMULATOR(simulator);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    OperationRunner& runner = window.operationRunner();
    auto* table = window.findChild<QTableView*>(QStringLiteral("deviceTable"));
    const auto click = [&window](const char* name) {
        QTest::mouseClick(window.findChild<QPushButton*>(QLatin1StringView(name)), Qt::LeftButton);
    };
    // Everything before the operation under test: find the board, select it, load the image.
    if (operation.start != Start::Scan && operation.start != Start::AutoAssign) {
        click("scanButton");
        QVERIFY(runner.waitUntilIdle(10000));
        QCOMPARE(table->model()->rowCount(), 1);
    }
    if (operation.start == Start::Button) {
        table->selectRow(0);
        QVERIFY(runner.waitUntilIdle(10000));
        if (!operation.loadFirst.isEmpty()) {
            dialogs.chooseFileNext(writeFile(dir, "image.bin", operation.loadFirst));
            click("loadFileButton");
            QVERIFY(runner.waitUntilIdle(10000));
            QVERIFY(FirmwareImage::instance().isLoaded());
        }
    }
    if (simulated->setup().kind == BoardKind::Gateway && !operation.loadFirst.isEmpty()) {
        const FirmwareImage& image = FirmwareImage::instance();
        simulated->setFlashContents(QByteArray(image.bytes().data(), image.length()));
    }
    QVERIFY2(dialogs.messages().isEmpty(), qPrintable(summaries(dialogs.messages()).join(u'/')));
    simulated->clearReceived();
    if (!operation.chosenFile.isEmpty())
        dialogs.chooseFileNext(writeFile(dir, "operation.bin", operation.chosenFile));
    for (UserDialogs::Button answer : std::as_const(operation.answers))
        dialogs.answerNext(answer);

    RecordingWaitCursor cursor;
    int samplesWhileBusy = 0;
    bool enabledWhileBusy = false;
    QTimer sampler;
    sampler.setInterval(1);
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (!runner.isBusy())
            return;
        ++samplesWhileBusy;
        enabledWhileBusy = enabledWhileBusy || !windowLocked(window);
    });
    sampler.start();
    QSignalSpy busy(&runner, &OperationRunner::busyChanged);
    switch (operation.start) {
    case Start::Scan:
        click("scanButton");
        break;
    case Start::AutoAssign:
        click("autoIpButton");
        break;
    case Start::Select:
        table->selectRow(0);
        break;
    case Start::Button:
        click(operation.button);
        break;
    }
    QVERIFY(runner.isBusy()); // started at once, running on the worker
    QVERIFY(windowLocked(window));
    QVERIFY(runner.waitUntilIdle(20000));
    sampler.stop();

    // Locked once and unlocked once: the steps of a flow (presence check, then the configuration read) never
    // unlock the window in between. Short operations may end before the first sample.
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy[0][0].toBool(), true);
    QCOMPARE(busy[1][0].toBool(), false);
    QVERIFY(samplesWhileBusy == 0 || !enabledWhileBusy);
    QVERIFY(windowUnlocked(window));
    // A broadcast sent just before the end (auto-assign waits for no answer) may still be on its way.
    QVERIFY2(simulated->waitForReceived(1, 5000, operation.command),
             qPrintable(summaries(dialogs.messages()).join(u'/')));
    QVERIFY(cursor.pushes() > 0);
    QCOMPARE(cursor.depth(), 0);
    QVERIFY(!cursor.unbalanced());
}

QTEST_MAIN(TestOperationLocks)
#include "tst_operationlocks.moc"
