/*
 * Tests BootLoaderPanel on its own, without a main window, using a fresh ScriptedDialogs,
 * OperationRunner and panel that init builds for each test and cleanup destroys again. Controllers
 * come from createController with a fixed identity in which the model string chooses the board
 * kind. Some tests emit a controller's signals directly and check the buttons, label, field and
 * progress bar that follow. Others start a BoardSimulator on loopback, click a button and check
 * the datagrams the simulated board received. Boxes and file requests are answered from what
 * answerNext and chooseFileNext queued and are recorded, and waitForTheOperation lets a clicked
 * operation finish before any record is read.
 */
#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "controllers/CreateController.h"
#include "panels/BootLoaderPanel.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "support/FirmwareFiles.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// Every button whose enabled state the tests compare; setNewIpButton is left out and checked on
// its own. enabledButtons walks this list in order, so each expected list in the data rows has to
// keep this order too.
const QStringList kAllButtons{"loadFileButton",     "programFlashButton",   "verifyFlashButton",
                              "rebootDeviceButton", "switchToLoaderButton", "enableStandaloneButton",
                              "fpgaFastProgButton", "fpgaSlowProgButton"};

// Only the model varies between calls. The board address matches the one the simulated boards use,
// so a controller made here still reaches the simulator in slowFpgaByModel; the other users only
// emit its signals.
std::unique_ptr<KRVController> controllerFor(const char* model)
{
    return createController({"127.0.0.2", "024B52000002", model, "127.0.0.1", "7.02"});
}

} // namespace

class TestBootLoaderPanel : public QObject
{
    Q_OBJECT

private slots:
    // The simulators are started inside the tests that need them, so each test owns exactly the
    // boards it checks.
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init();
    void cleanup();
    void stateAfterConstruction();
    void firmwareOpStates_data();
    void firmwareOpStates();
    void gatewayOpsToggleFpgaAndStandalone();
    void verifyButtonFollowsTheController_data();
    void verifyButtonFollowsTheController();
    void withoutController_data();
    void withoutController();
    void slowFpgaByModel_data();
    void slowFpgaByModel();
    void cancelledFileDialogsCallNothing();
    void addressValidation_data();
    void addressValidation();
    void allDevicesGetTheNormalisedAddress();
    void allDevicesWithoutAdapterClaimNothingSent();
    void oneBoardGetsTheAddressThroughItsController();
    void progressAndFileInfoFollowTheBoundController();
    void rebindingLeavesOneConnectionPerSignal();

private:
    // The default type lets the button checks read child("name"). The result is dereferenced
    // without a check, so every name passed must exist in the panel.
    template<typename T = QPushButton>
    T* child(const QString& name) const
    {
        return m_panel->findChild<T*>(name);
    }
    QStringList enabledButtons() const;

    // Lets the operation a click started run to its end, answering its boxes meanwhile.
    void waitForTheOperation() const { QVERIFY(m_runner->waitUntilIdle(10000)); }

    // Declared in creation order: the panel is built on the runner, and cleanup resets them in
    // reverse.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<OperationRunner> m_runner;
    std::unique_ptr<BootLoaderPanel> m_panel;
};

// Fresh objects for each test keep queued answers, recorded boxes and bindings from one test out
// of the next.
void TestBootLoaderPanel::init()
{
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_runner = std::make_unique<OperationRunner>();
    m_panel = std::make_unique<BootLoaderPanel>(*m_runner);
    m_panel->setFirmwareOpEnabled(false); // as the main window does right after creating it
}

// The panel goes first, before the runner it was given; the dialogs go last.
void TestBootLoaderPanel::cleanup()
{
    m_panel.reset();
    m_runner.reset();
    m_dialogs.reset();
}

// Returns names in kAllButtons order, so a QCOMPARE against a list checks both which buttons are
// enabled and their order.
QStringList TestBootLoaderPanel::enabledButtons() const
{
    QStringList enabled;
    for (const QString& name : kAllButtons) {
        if (child(name)->isEnabled())
            enabled.append(name);
    }
    return enabled;
}

// Runs on the panel exactly as init leaves it, after setFirmwareOpEnabled(false) with no
// controller bound.
void TestBootLoaderPanel::stateAfterConstruction()
{
    QCOMPARE(enabledButtons(), QStringList{});
    QVERIFY(child<QLabel>("bootLoaderNotice")->isHidden());
    QCOMPARE(child<QLabel>("bootLoaderNotice")->text(),
             "Device in BootLoader Mode please reboot after loading is complete!");
    QCOMPARE(child<QLabel>("fileLabel")->text(), "No File Loaded");
    QCOMPARE(child<QLineEdit>("addressField")->text(), "0.0.0.0");
    // The address field has a fixed width of 100, whatever its text.
    QCOMPARE(child<QLineEdit>("addressField")->width(), 100);
    QVERIFY(child<QLineEdit>("addressField")->isEnabled());
    QVERIFY(child("setNewIpButton")->isEnabled());
    QVERIFY(!child("verifyFlashButton")->isHidden());

    auto* progress = child<QProgressBar>("progressBar");
    QCOMPARE(progress->maximum(), 100);
    QVERIFY(!progress->isTextVisible());
    QCOMPARE(progress->maximumHeight(), 24);
    QCOMPARE(progress->styleSheet(),
             "QProgressBar { border: 1px solid #888; border-radius: 2px; background-color: #d8d8d8; }"
             "QProgressBar::chunk { background-color: #33cc33; width: 8px; margin: 2px; }");

    // Load/Program/Verify share one width, Switch/Reboot another: the widest natural width of each group.
    const int firstGroup = child("loadFileButton")->width();
    // Program and Verify must match Load, so the group is sized as a whole rather than each button
    // to its own text.
    QCOMPARE(child("programFlashButton")->width(), firstGroup);
    QCOMPARE(child("verifyFlashButton")->width(), firstGroup);
    QCOMPARE(child("switchToLoaderButton")->width(), child("rebootDeviceButton")->width());
    // Matching its own size hint means Switch is the wider of the Switch/Reboot pair, and Reboot
    // is stretched to it.
    QCOMPARE(child("switchToLoaderButton")->width(), child("switchToLoaderButton")->sizeHint().width());
}

// Each row binds a controller or not, then calls setFirmwareOpEnabled(bootLoader). It gives the
// enabled buttons, whether the boot loader notice shows, and the address field's text.
void TestBootLoaderPanel::firmwareOpStates_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("bootLoader");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("address");

    // Bound, the address shown is the controller's board address. True enables the flash buttons
    // and both FPGA buttons and shows the notice.
    QTest::newRow("board in its boot loader")
        << true << true << QStringList{"loadFileButton",     "programFlashButton", "verifyFlashButton",
                                       "rebootDeviceButton", "fpgaFastProgButton", "fpgaSlowProgButton"}
        << true << "127.0.0.2";
    // False swaps the flash buttons for Switch and Standalone, and the FPGA buttons stay enabled.
    QTest::newRow("board in its firmware")
        << true << false
        << QStringList{"switchToLoaderButton", "enableStandaloneButton", "fpgaFastProgButton", "fpgaSlowProgButton"}
        << false << "127.0.0.2";
    // Without a board the FPGA buttons and the address keep what they had.
    QTest::newRow("no board, true") << false << true
                                    << QStringList{"loadFileButton", "programFlashButton", "verifyFlashButton",
                                                   "rebootDeviceButton", "fpgaFastProgButton"}
                                    << true << "10.1.1.1";
    // Unlike the true row, false without a board clears both leftovers: the FPGA button enabled by
    // the test is disabled, and the address goes back to 0.0.0.0.
    QTest::newRow("no board, false") << false << false << QStringList{} << false << "0.0.0.0";
}

void TestBootLoaderPanel::firmwareOpStates()
{
    QFETCH(bool, bound);
    QFETCH(bool, bootLoader);
    QFETCH(QStringList, enabled);
    QFETCH(bool, notice);
    QFETCH(QString, address);

    // Made in every row, but bound only when the row says so.
    const auto controller = controllerFor("A410");
    if (bound) {
        m_panel->setController(controller.get());
    } else {
        child("fpgaFastProgButton")->setEnabled(true); // left over from an earlier board
        child<QLineEdit>("addressField")->setText("10.1.1.1");
    }
    m_panel->setFirmwareOpEnabled(bootLoader);
    QCOMPARE(enabledButtons(), enabled);
    QCOMPARE(!child<QLabel>("bootLoaderNotice")->isHidden(), notice);
    QCOMPARE(child<QLineEdit>("addressField")->text(), address);
    // Set New IP stays usable in every state, with or without a board.
    QVERIFY(child("setNewIpButton")->isEnabled());
}

// With firmwareOpEnabled(false) alone, an A410 in firmwareOpStates gets Standalone and both FPGA
// buttons. On this gateway model meridianixOpEnabled(false) takes those three away, leaving only
// Switch, and true gives them back.
void TestBootLoaderPanel::gatewayOpsToggleFpgaAndStandalone()
{
    const auto controller = controllerFor("F932");
    m_panel->setController(controller.get());
    emit controller->firmwareOpEnabled(false);
    emit controller->meridianixOpEnabled(false);
    QCOMPARE(enabledButtons(), QStringList{"switchToLoaderButton"});
    emit controller->meridianixOpEnabled(true);
    QCOMPARE(enabledButtons(), (QStringList{"switchToLoaderButton", "enableStandaloneButton", "fpgaFastProgButton",
                                            "fpgaSlowProgButton"}));
}

// Only the A410 row hides Verify; the gateway and generic models keep it.
void TestBootLoaderPanel::verifyButtonFollowsTheController_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("visible");
    QTest::newRow("zelta cannot verify") << "A410" << false;
    QTest::newRow("gateway") << "F932" << true;
    QTest::newRow("generic") << "B100" << true;
}

void TestBootLoaderPanel::verifyButtonFollowsTheController()
{
    QFETCH(QString, model);
    QFETCH(bool, visible);
    const auto controller = controllerFor(qPrintable(model));
    m_panel->setController(controller.get());
    QCOMPARE(!child("verifyFlashButton")->isHidden(), visible);
    // Unbinding shows Verify again, so hiding lasts only while such a controller is bound.
    m_panel->setController(nullptr);
    QVERIFY(!child("verifyFlashButton")->isHidden());
}

// Each button is clicked with no controller bound. Load and Program have texts of their own, and
// Reboot and Switch share one.
void TestBootLoaderPanel::withoutController_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("warning"); // empty: nothing shown

    const QString boardAddress = "Board IP Address not available.\nPlease Click on 'Search Device' to find IP address";
    QTest::newRow("load") << "loadFileButton"
                          << "Please Scan and select a device from the list above";
    QTest::newRow("program") << "programFlashButton"
                             << "IP Address not available.\nPlease Click on 'Search Device' to find IP address";
    QTest::newRow("reboot") << "rebootDeviceButton" << boardAddress;
    QTest::newRow("switch") << "switchToLoaderButton" << boardAddress;
    QTest::newRow("verify") << "verifyFlashButton"
                            << "";
    QTest::newRow("fpga fast") << "fpgaFastProgButton"
                               << "";
    QTest::newRow("fpga slow") << "fpgaSlowProgButton"
                               << "";
    QTest::newRow("standalone") << "enableStandaloneButton"
                                << "";
}

void TestBootLoaderPanel::withoutController()
{
    QFETCH(QString, button);
    QFETCH(QString, warning);
    // init leaves every button disabled, and a click on a disabled button is not delivered, so it
    // is enabled first.
    child(button)->setEnabled(true);
    // busyChanged fires when the runner starts an operation, so zero changes means no operation
    // began.
    QSignalSpy operations(m_runner.get(), &OperationRunner::busyChanged);
    QTest::mouseClick(child(button), Qt::LeftButton);
    waitForTheOperation();
    QCOMPARE(operations.size(), 0); // without a board nothing is started, only the warning shown
    QCOMPARE(m_dialogs->messageTexts(), warning.isEmpty() ? QStringList{} : QStringList{warning});
    QVERIFY(m_dialogs->fileRequests().isEmpty());
    if (!warning.isEmpty()) {
        QCOMPARE(m_dialogs->messages()[0].kind, UserDialogs::Kind::Warning);
        // The warning is parented to the panel and has an empty title.
        QCOMPARE(m_dialogs->messages()[0].parent, m_panel.get());
        QCOMPARE(m_dialogs->messages()[0].title, QString());
    }
    QVERIFY(m_panel->isEnabled());
}

// The five A4xx models take the slow path. C150 does not, and neither does lower-case a410, so the
// model match is case-sensitive.
void TestBootLoaderPanel::slowFpgaByModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("asksForAFile");
    QTest::newRow("A462") << "A462" << true;
    QTest::newRow("A410") << "A410" << true;
    QTest::newRow("A411") << "A411" << true;
    QTest::newRow("A412") << "A412" << true;
    QTest::newRow("A414") << "A414" << true;
    QTest::newRow("C150") << "C150" << false;
    QTest::newRow("lower case") << "a410" << false;
}

void TestBootLoaderPanel::slowFpgaByModel()
{
    QFETCH(QString, model);
    QFETCH(bool, asksForAFile);
    // A file is there to be chosen: the boards with a slow path go on to program it, the others never ask.
    BoardSimulator simulator;
    // The simulated board is an A410 in its boot loader whatever the row's model. Only the
    // controller's model decides the path, and the board confirms nothing was sent.
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader));
    KRV_START_SIMULATOR(simulator);
    QTemporaryDir dir;
    m_dialogs->chooseFileNext(writeFile(dir, "fpga.xsvf", QByteArray(700, 'x')));
    // For the models that never ask, the queued file and answer go unused and are dropped with the
    // dialogs at cleanup.
    m_dialogs->answerNext(UserDialogs::Cancel); // declines the ready-to-program question
    const auto controller = controllerFor(qPrintable(model));
    m_panel->setController(controller.get());
    // With a controller bound, false enables fpgaSlowProgButton, as in firmwareOpStates, so the
    // click below reaches its handler.
    m_panel->setFirmwareOpEnabled(false);
    QTest::mouseClick(child("fpgaSlowProgButton"), Qt::LeftButton);
    waitForTheOperation();
    QCOMPARE(m_dialogs->fileRequests().size(), asksForAFile ? 1 : 0);
    QCOMPARE(m_dialogs->messages().size(), asksForAFile ? 1 : 0); // the question, declined: nothing sent
    // Declining the question must stop before any datagram goes out; 100 ms is the window allowed
    // for a stray one.
    QVERIFY(!board->waitForReceived(1, 100));
    if (asksForAFile) {
        const UserDialogs::FileRequest& request = m_dialogs->fileRequests()[0];
        QCOMPARE(request.caption, "Select file");
        QCOMPARE(request.filter, "FPGA XSVF (*.xsvf)");
        QCOMPARE(request.directory, QString());
        QCOMPARE(request.parent, m_panel.get());
        QVERIFY(m_dialogs->messages()[0].text.startsWith(u"We are ready to test the machine!"));
    }
}

// No file is queued for either request, and both clicks are expected to end at their file dialogs.
void TestBootLoaderPanel::cancelledFileDialogsCallNothing()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader));
    KRV_START_SIMULATOR(simulator);
    const auto controller = createController(identityOf(board->setup()));
    m_panel->setController(controller.get());
    // True enables Load and the fast FPGA button, the two clicked here.
    m_panel->setFirmwareOpEnabled(true);
    // A loaded file would be reported through firmwareInfoChanged, so no emission means no file
    // was taken.
    QSignalSpy info(controller.get(), &KRVController::firmwareInfoChanged);
    for (const QString& button : {QStringLiteral("loadFileButton"), QStringLiteral("fpgaFastProgButton")})
        QTest::mouseClick(child(button), Qt::LeftButton);
    waitForTheOperation();
    QCOMPARE(m_dialogs->fileRequests().size(), 2);
    QCOMPARE(m_dialogs->fileRequests()[0].filter, "Firmware (*.bin);;All Files (*.*)");
    // The two filters tell the requests apart: firmware first, then the FPGA file.
    QCOMPARE(m_dialogs->fileRequests()[1].filter, "FPGA HFP File (*.bin)");
    QVERIFY(m_dialogs->messages().isEmpty());
    QCOMPARE(info.size(), 0);
    QVERIFY(!board->waitForReceived(1, 100));
}

void TestBootLoaderPanel::addressValidation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning"); // empty: accepted, the all-devices question follows

    const QString invalid = "ERROR: A valid IP address is required";
    QTest::newRow("zero") << "0.0.0.0" << invalid;
    QTest::newRow("first octet 255") << "255.1.2.3" << invalid;
    QTest::newRow("second octet 255") << "10.255.0.1" << invalid;
    QTest::newRow("third octet 255") << "10.0.255.1" << invalid;
    QTest::newRow("fourth octet 255") << "10.0.0.255" << invalid;
    QTest::newRow("unparsable") << "abc" << invalid;
    QTest::newRow("empty") << "" << invalid;
    QTest::newRow("this PC's address") << "127.0.0.1"
                                       << "The specified IP Address is already being used by this PC.";
    // Only four decimal numbers are an address: shorter forms and trailing text would send the board
    // somewhere the user did not mean.
    QTest::newRow("short form") << "127.1" << invalid;
    QTest::newRow("three parts") << "192.168.1" << invalid;
    QTest::newRow("trailing text") << "10.1.2.3 junk" << invalid;
    QTest::newRow("hexadecimal part") << "0x0A.1.2.3" << invalid;
    QTest::newRow("network address passes") << "10.0.0.0"
                                            << "";
    // Leading zeros are read as decimal; allDevicesGetTheNormalisedAddress checks the value sent.
    QTest::newRow("leading zeros pass") << "010.1.2.3"
                                        << "";
}

void TestBootLoaderPanel::addressValidation()
{
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    child<QLineEdit>("addressField")->setText(typed);
    QTest::mouseClick(child("setNewIpButton"), Qt::LeftButton); // no board: the all-devices path, cancelled
    waitForTheOperation();
    // Exactly one box either way: the warning ends the click, and an accepted address gets only
    // the all-devices question.
    QCOMPARE(m_dialogs->messages().size(), 1);
    const UserDialogs::Message& box = m_dialogs->messages()[0];
    if (warning.isEmpty()) {
        QCOMPARE(box.kind, UserDialogs::Kind::Question);
        QCOMPARE(box.text, "Are you sure you want to change IP addresses of ALL Korvane Devices (ZELTAs and SKORAs) "
                           "on the network?");
        QCOMPARE(box.buttons, UserDialogs::Buttons(UserDialogs::Ok) | UserDialogs::Cancel);
    } else {
        QCOMPARE(box.kind, UserDialogs::Kind::Warning);
        QCOMPARE(box.title, "Invalid IP Address Detected");
        QCOMPARE(box.text, warning);
    }
}

// Two boards of different kinds, so the all-devices path has to reach both.
void TestBootLoaderPanel::allDevicesGetTheNormalisedAddress()
{
    BoardSimulator simulator;
    SimulatedBoard* zelta = simulator.addBoard(zeltaBoard("127.0.0.2"));
    SimulatedBoard* gateway = simulator.addBoard(gatewayBoard("127.0.0.3"));
    KRV_START_SIMULATOR(simulator);

    // Read as octal, 010 would be 8; the check below shows 10 goes out.
    child<QLineEdit>("addressField")->setText("010.1.2.3"); // leading zeros are decimal: 10.1.2.3
    m_dialogs->answerNext(UserDialogs::Ok);
    QTest::mouseClick(child("setNewIpButton"), Qt::LeftButton);
    waitForTheOperation();
    QVERIFY(zelta->waitForReceived(1, 2000, ipassign::kCommand));
    QVERIFY(gateway->waitForReceived(1, 2000, ipassign::kCommand));
    for (const SimulatedBoard* board : {zelta, gateway}) {
        const ReceivedDatagram request = board->received().first();
        // The all-devices path broadcasts rather than addressing each board.
        QVERIFY(request.broadcast);
        // The address sits in the packet as a network-order word at byte offset 12 and must equal
        // the parsed normalised address.
        QCOMPARE(protocol::PacketView(request.bytes).networkWord(12), ipv4::parse("10.1.2.3"));
    }
    // The question first, then the information box once the broadcasts went out.
    QCOMPARE(m_dialogs->messages().size(), 2);
    QCOMPARE(m_dialogs->messages()[1].kind, UserDialogs::Kind::Information);
    QCOMPARE(m_dialogs->messages()[1].text,
             "New IP Address Message Sent. Please restart the devices for new IP Address to take effect");

    // Cancelling the question sends nothing more.
    m_dialogs->clear();
    // Only the zelta's record is cleared and watched for the cancelled round.
    zelta->clearReceived();
    m_dialogs->answerNext(UserDialogs::Cancel);
    QTest::mouseClick(child("setNewIpButton"), Qt::LeftButton);
    waitForTheOperation();
    QVERIFY(!zelta->waitForReceived(1, 200));
    // After Cancel only the question was shown, with no information box.
    QCOMPARE(m_dialogs->messages().size(), 1);
}

void TestBootLoaderPanel::allDevicesWithoutAdapterClaimNothingSent()
{
    // With no adapter nothing goes out: the broadcasts say so, and no box claims the address was sent.
    QCOMPARE(runIp({"addr", "del", "127.0.0.1/8", "dev", "lo"}), QString());
    // The guard also runs when a QCOMPARE below returns early, so later tests get the loopback
    // address back.
    const auto restore = qScopeGuard([] { runIp({"addr", "add", "127.0.0.1/8", "dev", "lo"}); });
    child<QLineEdit>("addressField")->setText("10.1.2.3");
    m_dialogs->answerNext(UserDialogs::Ok);
    QTest::mouseClick(child("setNewIpButton"), Qt::LeftButton);
    waitForTheOperation();
    QStringList texts;
    for (const UserDialogs::Message& box : m_dialogs->messages())
        texts.append(box.text);
    // The question is skipped; two identical errors follow and no information box claims the
    // address was sent.
    QCOMPARE(texts.mid(1), (QStringList{"ERROR: Network Adapter could not be found",
                                        "ERROR: Network Adapter could not be found"}));
}

void TestBootLoaderPanel::oneBoardGetsTheAddressThroughItsController()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    const auto controller = createController(identityOf(board->setup()));
    m_panel->setController(controller.get());
    m_panel->setFirmwareOpEnabled(false); // shows the board's own address
    QCOMPARE(child<QLineEdit>("addressField")->text(), "127.0.0.2");
    child<QLineEdit>("addressField")->setText("10.1.2.3");
    m_dialogs->answerNext(UserDialogs::Ok);
    QTest::mouseClick(child("setNewIpButton"), Qt::LeftButton);
    waitForTheOperation();
    QVERIFY(board->waitForReceived(1, 2000, ipassign::kCommand));
    const ReceivedDatagram request = board->received().first();
    // With a board bound the request goes to that board alone, not as a broadcast.
    QVERIFY(!request.broadcast);
    QCOMPARE(protocol::PacketView(request.bytes).networkWord(12), ipv4::parse("10.1.2.3"));
    // The simulated board took the new address from the packet.
    QCOMPARE(board->assignedAddress(), ipv4::parse("10.1.2.3"));
    // The last box reports success, which follows the board's reply, not just the send.
    QCOMPARE(m_dialogs->messages().last().title, "Operation Success");
}

void TestBootLoaderPanel::progressAndFileInfoFollowTheBoundController()
{
    const auto first = controllerFor("A410");
    const auto second = controllerFor("A411");
    m_panel->setController(first.get());
    auto* progress = child<QProgressBar>("progressBar");
    // Range and value follow the bound controller's signals directly: range 4, value 3.
    emit first->progressRangeChanged(4);
    emit first->progressValueChanged(3);
    QCOMPARE(progress->maximum(), 4);
    QCOMPARE(progress->value(), 3);
    emit first->progressPulse();
    // A pulse puts the bar back to its minimum.
    QCOMPARE(progress->value(), progress->minimum());
    emit first->firmwareInfoChanged("A410 firmware 7.02");
    QCOMPARE(child<QLabel>("fileLabel")->text(), "A410 firmware 7.02");

    // Once another board is bound, the first one reaches nothing; the file label keeps its text.
    m_panel->setController(second.get());
    emit first->firmwareInfoChanged("stale");
    emit first->progressRangeChanged(9);
    emit first->firmwareOpEnabled(true);
    // The label keeps the first board's text; rebinding neither clears it nor accepts the old
    // controller's update.
    QCOMPARE(child<QLabel>("fileLabel")->text(), "A410 firmware 7.02");
    // The old range of 4 stays, so rebinding does not reset the bar.
    QCOMPARE(progress->maximum(), 4);
    // The first controller's true is ignored, and the second has emitted nothing since init left
    // Load disabled.
    QVERIFY(!child("loadFileButton")->isEnabled());
}

void TestBootLoaderPanel::rebindingLeavesOneConnectionPerSignal()
{
    // Each firmwareOpEnabled(false) resets the address to 0.0.0.0 and then shows the board's: two changes
    // per connection, so the count of changes counts the connections.
    const auto controller = controllerFor("A410");
    m_panel->setController(controller.get());
    // An unbind between the binds, then the same controller bound twice in a row; neither may add
    // a connection.
    m_panel->setController(nullptr);
    m_panel->setController(controller.get());
    m_panel->setController(controller.get());
    // Run before the spy starts, so only the changes from the emit below are counted.
    m_panel->setFirmwareOpEnabled(false);
    QSignalSpy addressChanges(child<QLineEdit>("addressField"), &QLineEdit::textChanged);
    emit controller->firmwareOpEnabled(false);
    // One connection gives exactly the reset plus the board's address; two connections would give
    // four.
    QCOMPARE(addressChanges.size(), 2);
}

QTEST_MAIN(TestBootLoaderPanel)
#include "tst_bootloaderpanel.moc"
