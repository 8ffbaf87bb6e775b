/*
 * Tests MeridianixConfigPanel and KRVController against a simulated gateway board by typing into
 * the panel's fields and clicking its buttons. Each test compares every datagram the board
 * receives and every box the user sees. init builds a fresh DeviceFixture, OperationRunner and
 * shown panel for every test, startGateway starts the board and binds the panel to its controller,
 * and cleanup destroys them in reverse order. click and refresh wait until the runner is idle, so
 * checks after them see the finished operation. Failed writes are reported to the user, while
 * failed or spoiled reads show nothing and leave the fields as they were.
 */
#include "app/MainWindow.h"
#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "controllers/CreateController.h"
#include "panels/MeridianixConfigPanel.h"
#include "protocol/GatewayConfigPacket.h"
#include "protocol/Ipv4.h"
#include "seams/Clock.h"
#include "support/ClockTimer.h"
#include "support/DeviceFixture.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <optional>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// A failed write names what was not set; an error reply adds the board's "Error with response"
// warning before it.
const QString kMaskFailed = "W|Boot Loader|Error IP Mask was not set. Make sure the network is stable";
const QString kGatewayFailed = "W|Boot Loader|Error Gateway IP was not set. Make sure the network is stable";
// Shown after an address is set; kSaved follows a successful gateway mode write.
const QString kComplete = "I||Operation Complete";
const QString kSaved = "I||Config Saved";
const QString kNotSaved = "W|Meridionix|Error: Unable to Save Config on Device";

// Gives the quint32 form that the board's configuration and the controller's signal take.
quint32 address(const char* text)
{
    return ipv4::parse(text);
}

} // namespace

// The gateway's network settings and gateway mode: the driver's five operations at the wire against a
// simulated gateway, driven through the configuration panel's widgets as the user would.
class TestGatewayConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addressFieldsAsTyped_data();
    void addressFieldsAsTyped();
    void failedWrites_data();
    void failedWrites();
    void updateDeviceSendsTheMode_data();
    void updateDeviceSendsTheMode();
    void writeIgnoresThePins();
    void refreshShowsWhatTheBoardHolds();
    void errorReplyToAReadShowsNothing();
    void errorReplyToTheDeviceReadShowsNothing();
    void lateReplySpoilsTheNextRead();
    void configurationWithoutVariablesChangesNothing();
    void unboundPanelDoesNothing();
    void selectingAGatewayShowsItsSettings();

private:
    void startGateway(const QList<Fault>& faults = {});
    void click(const char* name) const;
    QLineEdit* field(const char* name) const { return m_panel->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QCheckBox* modeCheck() const { return m_panel->findChild<QCheckBox*>(QStringLiteral("gatewayModeCheck")); }

    // Lets the operation a click started run to its end, answering its boxes meanwhile.
    void waitForTheOperation() const { QVERIFY(m_runner->waitUntilIdle(10000)); }
    // Reads go through the panel rather than the controller, so the fields are filled as the user
    // would see them.
    void refresh() const
    {
        m_panel->refresh();
        waitForTheOperation();
    }

    // Optional so that init can build a new fixture for each test function and cleanup can destroy
    // it.
    std::optional<DeviceFixture> m_fixture;
    // These point into the fixture, and cleanup clears them before the fixture goes.
    ScriptedDialogs* m_dialogs = nullptr;
    SimulatedBoard* m_board = nullptr;
    KRVController* m_controller = nullptr;
    // The panel is built with a reference to this runner.
    std::unique_ptr<OperationRunner> m_runner;
    std::unique_ptr<MeridianixConfigPanel> m_panel;
};

void TestGatewayConfig::initTestCase()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    // QSignalSpy can only record arguments whose types are registered as metatypes.
    KRVController::registerMetaTypes();
}

void TestGatewayConfig::init()
{
    m_fixture.emplace();
    m_dialogs = &m_fixture->dialogs();
    m_runner = std::make_unique<OperationRunner>();
    m_panel = std::make_unique<MeridianixConfigPanel>(*m_runner);
    m_panel->show();
    // Waits until the panel is on screen, so that mouse clicks and key presses reach it.
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestGatewayConfig::cleanup()
{
    // The panel is destroyed before the runner it refers to. The raw pointers are cleared before
    // the fixture that owns their targets is destroyed.
    m_panel.reset();
    m_runner.reset();
    m_controller = nullptr;
    m_board = nullptr;
    m_dialogs = nullptr;
    m_fixture.reset();
}

void TestGatewayConfig::startGateway(const QList<Fault>& faults)
{
    // Faults given here are in place before any request.
    KRV_START_BOARD(*m_fixture, gatewayBoard("127.0.0.2"), faults);
    m_board = m_fixture->board();
    m_controller = m_fixture->controller();
    // Binding the panel lets its buttons and refresh reach this board; unboundPanelDoesNothing
    // removes the binding again.
    m_panel->setController(m_controller);
}

void TestGatewayConfig::click(const char* name) const
{
    auto* button = m_panel->findChild<QPushButton*>(QString::fromLatin1(name));
    // A missing button fails the test here rather than dereferencing a null pointer.
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    waitForTheOperation();
}

void TestGatewayConfig::addressFieldsAsTyped_data()
{
    QTest::addColumn<bool>("mask");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sentBytes"); // offsets 12 to 15; empty: refused, nothing sent

    const QByteArray refused;
    QTest::newRow("mask 255.255.255.0") << true << "255.255.255.0" << QByteArray::fromHex("FFFFFF00");
    // Leading zeros are read as decimal: 010 becomes 10, byte 0A, not octal 8.
    QTest::newRow("mask with leading zeros") << true << "010.1.2.3" << QByteArray::fromHex("0A010203");
    QTest::newRow("gateway 192.168.1.1") << false << "192.168.1.1" << QByteArray::fromHex("C0A80101");
    QTest::newRow("gateway 0.0.0.0") << false << "0.0.0.0" << QByteArray::fromHex("00000000");
    // Each of these is refused before any send: too few parts, letters, trailing text, a
    // hexadecimal part, or a part over 255.
    QTest::newRow("mask of three parts") << true << "10.0.0" << refused;
    QTest::newRow("unreadable mask") << true << "abc" << refused;
    QTest::newRow("mask with trailing text") << true << "255.255.0.0 x" << refused;
    QTest::newRow("gateway with a hexadecimal part") << false << "0xC0.168.1.254" << refused;
    QTest::newRow("gateway part over 255") << false << "192.168.1.256" << refused;
}

void TestGatewayConfig::addressFieldsAsTyped()
{
    QFETCH(bool, mask);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sentBytes);

    startGateway();
    QLineEdit* edit = field(mask ? "maskEdit" : "gatewayEdit");
    // Selecting first makes the typed text replace the field's starting content instead of being
    // added to it.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    click(mask ? "setIpMaskButton" : "setGatewayButton");

    if (sentBytes.isEmpty()) {
        QCOMPARE(summaries(m_dialogs->messages()),
                 QStringList{"W|Invalid IP Address Detected|ERROR: A valid IP address is required"});
        QCOMPARE(m_dialogs->messages()[0].parent, m_panel.get());
        // 200 ms with nothing received shows that the refusal stopped the request rather than
        // delaying it.
        QVERIFY(!m_board->waitForReceived(1, 200));
        QCOMPARE(edit->text(), typed);
        return;
    }
    QCOMPARE(m_board->receivedCount(), 1);
    const QByteArray request = m_board->received().at(0).bytes;
    QCOMPARE(request.size(), 32);
    const protocol::PacketView view(request);
    QCOMPARE(view.code(), gwconfig::kSetAddressCommand);
    // Offset 8 selects which address is set: 1 for the mask, 0 for the gateway.
    QCOMPARE(view.word(8), mask ? 1u : 0u);
    QCOMPARE(request.mid(12, 4), sentBytes);
    QCOMPARE(request.mid(16), QByteArray(16, '\0'));
    QCOMPARE(edit->text(), typed); // left as the user typed it
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{kComplete});
    const quint32 held = mask ? m_board->gatewayConfig().mask() : m_board->gatewayConfig().gateway();
    // The board's stored value, read as its in-memory bytes, must match the bytes that were sent.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&held), 4), sentBytes);
}

void TestGatewayConfig::failedWrites_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<quint32>("command");
    QTest::addColumn<bool>("errorReply"); // else silence
    QTest::addColumn<QStringList>("shown");

    const QString errorWarning = "W||Error with response! Code=103";
    QTest::newRow("mask, silence") << "setIpMaskButton" << gwconfig::kSetAddressCommand << false
                                   << QStringList{kMaskFailed};
    QTest::newRow("mask, error reply") << "setIpMaskButton" << gwconfig::kSetAddressCommand << true
                                       << QStringList{errorWarning, kMaskFailed};
    QTest::newRow("gateway, silence") << "setGatewayButton" << gwconfig::kSetAddressCommand << false
                                      << QStringList{kGatewayFailed};
    QTest::newRow("gateway, error reply")
        << "setGatewayButton" << gwconfig::kSetAddressCommand << true << QStringList{errorWarning, kGatewayFailed};
    QTest::newRow("mode, silence") << "updateDeviceButton" << gwconfig::kWriteDeviceCommand << false
                                   << QStringList{kNotSaved};
    QTest::newRow("mode, error reply") << "updateDeviceButton" << gwconfig::kWriteDeviceCommand << true
                                       << QStringList{errorWarning, kNotSaved};
}

void TestGatewayConfig::failedWrites()
{
    QFETCH(QString, button);
    QFETCH(quint32, command);
    QFETCH(bool, errorReply);
    QFETCH(QStringList, shown);

    // Code 103 only appears in the error-reply rows, as the board's warning.
    startGateway({Fault{
        .kind = errorReply ? Fault::Kind::ErrorReply : Fault::Kind::Drop, .command = command, .errorCode = 103}});
    ClockTimer timer; // the device's time
    timer.start();
    click(qPrintable(button));

    QCOMPARE(summaries(m_dialogs->messages()), shown);
    if (!errorReply) // the quiet one-second wait ran out; no error text of the board's
        QVERIFY2(timer.elapsed() >= 950, qPrintable(QString::number(timer.elapsed())));
    // Exactly one request in every row: a failed write is not retried.
    QCOMPARE(m_board->receivedCount(command), 1);
}

void TestGatewayConfig::updateDeviceSendsTheMode_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("checked") << true;
    QTest::newRow("unchecked") << false;
}

void TestGatewayConfig::updateDeviceSendsTheMode()
{
    QFETCH(bool, checked);

    startGateway();
    // The board starts with the opposite mode, so the final check proves that the write set it.
    m_board->gatewayConfig().setGatewayMode(checked ? 0 : 1);
    // The click is needed only when the checkbox does not already show the wanted state.
    if (modeCheck()->isChecked() != checked)
        QTest::mouseClick(modeCheck(), Qt::LeftButton);
    QCOMPARE(modeCheck()->isChecked(), checked);
    click("updateDeviceButton");

    QCOMPARE(m_board->receivedCount(), 1);
    const QByteArray request = m_board->received().at(0).bytes;
    QCOMPARE(request.size(), 80);
    QCOMPARE(protocol::PacketView(request).code(), gwconfig::kWriteDeviceCommand);
    // Past the header, the 80-byte block is zero apart from byte 72, which holds the mode as 0 or
    // 1.
    QByteArray expected(80, '\0');
    expected[72] = checked ? '\1' : '\0';
    QCOMPARE(request.mid(8), expected.mid(8));
    QCOMPARE(m_board->gatewayConfig().gatewayMode(), quint8(checked ? 1 : 0));
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{kSaved});
}

void TestGatewayConfig::writeIgnoresThePins()
{
    startGateway();
    // Only the first flag of the second list decides the mode: {true, false} writes 1 and {false,
    // true} writes 0. The words 0x8003, 0xFFFF and 12 never reach the wire.
    QVERIFY(m_controller->writeFirmwareConfig({0x8003, 0xFFFF, 12}, {true, false}));
    QVERIFY(m_controller->writeFirmwareConfig({}, {false, true}));
    const QList<ReceivedDatagram> received = m_board->received();
    QCOMPARE(received.size(), 2);
    // The device block as the gateway takes it: 80 bytes, the mode alone at offset 72, the pins nowhere.
    const auto deviceBlock = [](char mode) -> QByteArray {
        QByteArray bytes = QByteArray::fromHex("BB2143AA"
                                               "1C910000") +
                           QByteArray(72, '\0');
        bytes[72] = mode;
        return bytes;
    };
    // Comparing hex strings makes a failure print both blocks readably.
    QCOMPARE(received[0].bytes.toHex(), deviceBlock('\1').toHex());
    QCOMPARE(received[1].bytes.toHex(), deviceBlock('\0').toHex());
}

void TestGatewayConfig::refreshShowsWhatTheBoardHolds()
{
    startGateway();
    m_board->gatewayConfig().setNetwork(address("255.255.255.0"), address("192.168.1.1"));
    m_board->gatewayConfig().setGatewayMode(2); // any non-zero byte is on
    QSignalSpy configs(m_controller, &KRVController::firmwareConfigReceived);

    refresh();

    QCOMPARE(field("maskEdit")->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(field("gatewayEdit")->text(), QStringLiteral("192.168.1.1"));
    QVERIFY(modeCheck()->isChecked());
    const QList<ReceivedDatagram> received = m_board->received();
    // The refresh sends exactly two reads, each a 12-byte request whose third word is zero.
    QCOMPARE(received.size(), 2);
    QCOMPARE(received[0].bytes, QByteArray::fromHex("BB2143AA"
                                                    "17910000"
                                                    "00000000"));
    QCOMPARE(received[1].bytes, QByteArray::fromHex("BB2143AA"
                                                    "21910000"
                                                    "00000000"));
    // The device read yields one configuration with no words and a single variable, Gateway Mode,
    // marked on.
    QCOMPARE(configs.size(), 1);
    QCOMPARE(configs[0][0].value<QList<WORD>>(), QList<WORD>{});
    const FirmwareConfigVariable mode{"Gateway Mode", "Enables ASI Gateway Mode on the MERIDIANIX", true, true};
    QCOMPARE(configs[0][1].value<QList<FirmwareConfigVariable>>(), QList<FirmwareConfigVariable>{mode});
    // Both reads report what they received.
    QCOMPARE(m_controller->requestFirmwareConfig().kind, Outcome::Kind::Done);
    QCOMPARE(m_controller->requestNetworkConfig().kind, Outcome::Kind::Done);
    // A successful refresh shows no box at all.
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{});
}

void TestGatewayConfig::errorReplyToAReadShowsNothing()
{
    startGateway({Fault{.kind = Fault::Kind::ErrorReply, .command = gwconfig::kReadNetworkCommand, .errorCode = 103}});
    QSignalSpy network(m_controller, &KRVController::nwConfigReceived);
    // The read reports failure through its returned outcome and emits no signal.
    QVERIFY(!m_controller->requestNetworkConfig());
    QCOMPARE(network.size(), 0);
    QCOMPARE(field("maskEdit")->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(field("gatewayEdit")->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{});
}

void TestGatewayConfig::errorReplyToTheDeviceReadShowsNothing()
{
    startGateway({Fault{.kind = Fault::Kind::ErrorReply, .command = gwconfig::kReadDeviceCommand, .errorCode = 103}});
    m_board->gatewayConfig().setGatewayMode(1);
    QSignalSpy configs(m_controller, &KRVController::firmwareConfigReceived);
    QVERIFY(!m_controller->requestFirmwareConfig());
    QCOMPARE(configs.size(), 0);
    // The board holds mode 1, but the failed read leaves the checkbox unchecked.
    QVERIFY(!modeCheck()->isChecked());
    // One request: the read is not retried.
    QCOMPARE(m_board->receivedCount(gwconfig::kReadDeviceCommand), 1);
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{});
}

void TestGatewayConfig::lateReplySpoilsTheNextRead()
{
    // The network reply comes after the first read has given up (about 1 s) and reaches the socket while the
    // second read waits, which takes it for its own, finds the wrong code and ends. The device reply, also
    // late, is left for whatever reads next.
    startGateway(
        {Fault{.kind = Fault::Kind::Delay, .command = gwconfig::kReadNetworkCommand, .count = 1, .delayMs = 1800},
         Fault{.kind = Fault::Kind::Delay, .command = gwconfig::kReadDeviceCommand, .count = 1, .delayMs = 2500}});
    // Mode 1 on the board would check the box if the device reply were taken by the right read.
    m_board->gatewayConfig().setGatewayMode(1);
    QSignalSpy network(m_controller, &KRVController::nwConfigReceived);
    QSignalSpy configs(m_controller, &KRVController::firmwareConfigReceived);

    refresh();

    // Neither read emitted, neither field changed, and only the two original requests reached the
    // board.
    QCOMPARE(network.size(), 0);
    QCOMPARE(configs.size(), 0);
    QCOMPARE(field("maskEdit")->text(), QStringLiteral("0.0.0.0"));
    QVERIFY(!modeCheck()->isChecked());
    QCOMPARE(m_board->receivedCount(), 2);
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{});

    // Once the device reply has arrived, the next network read takes it first and fails as well.
    Clock::instance().sleepMs(2200); // the board's time, in which the device reply leaves
    // The first read gives up at about 1 s and the device request leaves then, so its reply is due
    // at about 3.5 s. The refresh ended when the network reply came, at about 1.8 s, and 2200 ms
    // more reaches about 4 s. The network read then takes the stale device reply and fails.
    QVERIFY(!m_controller->requestNetworkConfig());
    QCOMPARE(network.size(), 0);
}

void TestGatewayConfig::configurationWithoutVariablesChangesNothing()
{
    startGateway();
    QTest::mouseClick(modeCheck(), Qt::LeftButton);
    QVERIFY(modeCheck()->isChecked());
    // Words without variables leave the checkbox as the user set it.
    emit m_controller->firmwareConfigReceived({1, 2}, {});
    QVERIFY(modeCheck()->isChecked());
    // A Gateway Mode variable whose first flag is false clears the box.
    emit m_controller->firmwareConfigReceived({}, {{"Gateway Mode", "", false, true}});
    QVERIFY(!modeCheck()->isChecked());
}

void TestGatewayConfig::unboundPanelDoesNothing()
{
    startGateway();
    // With no controller, the refresh and each button return without sending anything or showing a
    // box.
    m_panel->setController(nullptr);
    refresh();
    for (const char* button : {"setIpMaskButton", "setGatewayButton", "updateDeviceButton"})
        click(button);
    // Emitting directly checks that unbinding also disconnected the panel from the controller's
    // signals, so the field keeps 0.0.0.0.
    emit m_controller->nwConfigReceived(address("1.2.3.4"), address("5.6.7.8")); // no longer connected
    QCOMPARE(field("maskEdit")->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{});
    QVERIFY(!m_board->waitForReceived(1, 100));
}

void TestGatewayConfig::selectingAGatewayShowsItsSettings()
{
    // The fixture's own panel is dropped; the window builds its own panel and runner.
    m_panel.reset();
    KRV_START_BOARD(*m_fixture, gatewayBoard("127.0.0.2"), {}); // the presence check's 1 s takes no real time
    m_board = m_fixture->board();
    m_board->gatewayConfig().setNetwork(address("255.255.0.0"), address("10.1.0.1"));
    m_board->gatewayConfig().setGatewayMode(1);

    MainWindow window;
    auto* table = window.findChild<QTableView*>(QStringLiteral("deviceTable"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    auto* panel = window.findChild<MeridianixConfigPanel*>(QStringLiteral("meridianixConfigPanel"));
    // The scan runs on the window's runner, so it must go idle before the table holds the row.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("scanButton")), Qt::LeftButton);
    QVERIFY(window.operationRunner().waitUntilIdle(10000));
    QCOMPARE(table->model()->rowCount(), 1);
    // Selecting the row starts another operation, which fills the panel from the board.
    table->selectRow(0);
    QVERIFY(window.operationRunner().waitUntilIdle(10000));

    // A gateway adds a second tab, labelled MERIDIANIX, that holds the window's panel.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(1), QStringLiteral("MERIDIANIX"));
    QCOMPARE(tabs->widget(1), panel);
    QCOMPARE(panel->findChild<QLineEdit*>(QStringLiteral("maskEdit"))->text(), QStringLiteral("255.255.0.0"));
    QCOMPARE(panel->findChild<QLineEdit*>(QStringLiteral("gatewayEdit"))->text(), QStringLiteral("10.1.0.1"));
    QVERIFY(panel->findChild<QCheckBox*>(QStringLiteral("gatewayModeCheck"))->isChecked());
    // The scan, the selection and the read show no box.
    QCOMPARE(summaries(m_dialogs->messages()), QStringList{});
}

// With widgets in use, QTEST_MAIN creates a QApplication, which the panel and the window need.
QTEST_MAIN(TestGatewayConfig)
#include "tst_gatewayconfig.moc"
