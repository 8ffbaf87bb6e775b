/*
 * Tests the firmware configuration panel end to end by binding a controller for one simulated
 * board and driving the panel's pin list, pin editor, variable table and editors with simulated
 * mouse and key events. After pressing Download, each test decodes the write datagram the board
 * received: the pin words are five 16-bit halves from byte 8, and the option bits are byte 72.
 * init builds a fresh simulator, runner and shown panel for every test, and cleanup destroys the
 * panel before the runner and controller it refers to. Other tests emit the controller's signal
 * directly, connect it through a queued connection, run the whole main window, or inject faults to
 * check the read-back warning that precedes a flash save.
 */
#include "app/MainWindow.h"
#include "comm/KRVController.h"
#include "comm/OperationRunner.h"
#include "controllers/CreateController.h"
#include "panels/FirmwareConfigPanel.h"
#include "protocol/FirmwareConfigPacket.h"
#include "seams/Clock.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/VirtualClock.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <optional>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// Pin word for no pin assigned. The expected data show it displayed as -1 with Active Low checked,
// because its top bit (the 0x8000 active-low bit) is set.
constexpr WORD kNone = 0xFFFF;
// Five unassigned words, the same count that pinsOf reads back from a write message.
const SimulatedConfig::Pins kUnassigned{kNone, kNone, kNone, kNone, kNone};

// Builds count variables named V1, V2, … with descriptions "variable 1", …, all off and with the
// given kind flag. The tests pass true for check-box variables and false for number-edited ones.
QList<FirmwareConfigVariable> numberedVariables(int count, bool kind)
{
    QList<FirmwareConfigVariable> variables;
    // Numbering starts at 1, so table row 9 reads V10.
    for (int i = 1; i <= count; ++i)
        variables.append({QStringLiteral("V%1").arg(i), QStringLiteral("variable %1").arg(i), false, kind});
    return variables;
}

} // namespace

// The firmware configuration panel, driven through its widgets, bound to a real ZELTA controller that talks
// to a simulated board: what the user types is checked in the write message the board receives. Shapes of
// configuration a ZELTA board never sends (fewer pins, more variables, number-edited variables) come through
// the controller's own signal.
Q_DECLARE_METATYPE(QList<krv::sim::Fault>)

class TestFirmwareConfigPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyLockActiveLowIsTheThirdWord();
    void pinText_data();
    void pinText();
    void pinWordShown_data();
    void pinWordShown();
    void newConfigurationReplacesThePinBeingEdited();
    void configurationWithFewerOrMorePins();
    void atMostTenVariables();
    void numberVariable_data();
    void numberVariable();
    void checkBoxVariableWithJ7Conflict();
    void downloadWithoutControllerSendsNothing();
    void configurationArrivesThroughAQueuedConnection();
    void genericBoardLeavesTheTabDisabledWithItsContent();
    // Data-driven: each row pairs faults injected from the Download onward with the settings the
    // warning must name.
    void downloadConfirmedBeforeAnySave_data();
    void downloadConfirmedBeforeAnySave();

private:
    // A board of `model` with these pins and options, its controller bound to the panel, and refreshed.
    [[nodiscard]] bool connectBoard(quint16 model, const SimulatedConfig::Pins& pins, quint8 options);

    // Each widget is looked up by object name on every call rather than cached.
    QListWidget* pinList() const { return m_panel->findChild<QListWidget*>(QStringLiteral("pinList")); }
    QLineEdit* pinEdit() const { return m_panel->findChild<QLineEdit*>(QStringLiteral("pinEdit")); }
    QCheckBox* activeLow() const { return m_panel->findChild<QCheckBox*>(QStringLiteral("activeLowCheck")); }
    QTableWidget* table() const { return m_panel->findChild<QTableWidget*>(QStringLiteral("variableTable")); }
    QLineEdit* valueEdit() const { return m_panel->findChild<QLineEdit*>(QStringLiteral("valueEdit")); }
    QCheckBox* enabled() const { return m_panel->findChild<QCheckBox*>(QStringLiteral("enabledCheck")); }

    void clickPin(int row) const;
    void clickVariable(int row) const;
    static void type(QLineEdit* edit, const QString& text);
    static void setChecked(QCheckBox* box, bool checked);
    // Presses Download and returns the write message the board received (empty when none came).
    QByteArray download();
    // Decodes the five pin words of a write message; see the definition for the offsets.
    static QList<WORD> pinsOf(const QByteArray& message);
    static int optionsOf(const QByteArray& message) { return protocol::PacketView(message).byte(72); }

    // Records the message boxes shown during a test, which the tests read back through messages()
    // and messageTexts().
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<BoardSimulator> m_simulator;
    // Raw pointer returned by addBoard; cleanup clears it once the simulator is gone.
    SimulatedBoard* m_board = nullptr;
    std::unique_ptr<KRVController> m_controller;
    std::unique_ptr<OperationRunner> m_runner;
    std::unique_ptr<FirmwareConfigPanel> m_panel;
};

void TestFirmwareConfigPanel::initTestCase()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    // Registration must happen before the queued-connection test copies the configuration's list
    // arguments.
    KRVController::registerMetaTypes();
}

void TestFirmwareConfigPanel::init()
{
    // Everything is recreated per test, so no board, fault or recorded message carries over.
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_simulator = std::make_unique<BoardSimulator>();
    m_runner = std::make_unique<OperationRunner>();
    // The panel is built on the runner, so the runner must outlive it; cleanup therefore resets
    // the panel first.
    m_panel = std::make_unique<FirmwareConfigPanel>(*m_runner);
    m_panel->resize(800, 400);
    m_panel->show();
    // Clicks aim at visual item rectangles, which need the window shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

void TestFirmwareConfigPanel::cleanup()
{
    // The panel goes first because it refers to the runner and may still be bound to the
    // controller.
    m_panel.reset();
    m_runner.reset();
    m_controller.reset();
    m_simulator.reset();
    m_board = nullptr;
    m_dialogs.reset();
}

bool TestFirmwareConfigPanel::connectBoard(quint16 model, const SimulatedConfig::Pins& pins, quint8 options)
{
    m_board = m_simulator->addBoard(zeltaBoard("127.0.0.2", model));
    // Pins and options are set before start, so the first read returns them.
    m_board->config().setPins(pins);
    m_board->config().setOptions(options);
    QString error;
    if (!m_simulator->start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // The controller is created from the identity of the board's setup.
    m_controller = createController(identityOf(m_board->setup()));
    m_panel->setController(m_controller.get());
    m_panel->refresh();
    // refresh runs its read through the runner; waiting until idle lets the reply reach the panel,
    // and a false return fails the caller's QVERIFY.
    if (!m_runner->waitUntilIdle(10000))
        return false;
    return m_panel->isEnabled(); // a configuration arrived
}

void TestFirmwareConfigPanel::clickPin(int row) const
{
    // Clicking the item's centre goes through the view's mouse handling, so the panel reacts to
    // the row change as it would for a user.
    const QRect rect = pinList()->visualItemRect(pinList()->item(row));
    QTest::mouseClick(pinList()->viewport(), Qt::LeftButton, {}, rect.center());
    // Fails inside the helper if the click did not select the row.
    QCOMPARE(pinList()->currentRow(), row);
}

void TestFirmwareConfigPanel::clickVariable(int row) const
{
    const QRect rect = table()->visualItemRect(table()->item(row, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(table()->currentRow(), row);
}

void TestFirmwareConfigPanel::type(QLineEdit* edit, const QString& text)
{
    // Select-all then Delete clears whatever the editor showed before the new text is typed.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
}

void TestFirmwareConfigPanel::setChecked(QCheckBox* box, bool checked)
{
    // Space is pressed only when the state must change, because pressing it unconditionally could
    // leave the box in the wrong state.
    if (box->isChecked() != checked)
        QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(box->isChecked(), checked);
}

QByteArray TestFirmwareConfigPanel::download()
{
    // Counting writes beforehand lets a new write be told apart from earlier ones in the same
    // test.
    const int before = m_board->receivedCount(fwconfig::kWriteCommand);
    QTest::mouseClick(m_panel->findChild<QPushButton*>(QStringLiteral("downloadButton")), Qt::LeftButton);
    if (!m_runner->waitUntilIdle(10000))
        return {};
    // Unbound, nothing may come: give it a moment to show up anyway.
    if (!m_board->waitForReceived(before + 1, m_panel->boundController() ? 2000 : 200, fwconfig::kWriteCommand))
        return {};
    // The last write: a read that confirms it follows it on the wire.
    const QList<ReceivedDatagram> received = m_board->received();
    // Walks backwards to the newest write, skipping the confirming read that follows it.
    for (auto it = received.crbegin(); it != received.crend(); ++it) {
        if (it->command() == fwconfig::kWriteCommand)
            return it->bytes;
    }
    return {};
}

QList<WORD> TestFirmwareConfigPanel::pinsOf(const QByteArray& message)
{
    QList<WORD> pins;
    // Pin words sit at byte offsets 8, 10, 12, 14 and 16.
    for (int i = 0; i < 5; ++i)
        pins.append(protocol::PacketView(message).half(8 + 2 * i));
    return pins;
}

// Row 2 is IN_KeyLock; typing 7 with Active Low checked gives 0x8000 | 7 = 0x8007 in word index 2
// of an 80-byte message, and the other pins stay unassigned.
void TestFirmwareConfigPanel::keyLockActiveLowIsTheThirdWord()
{
    QVERIFY(connectBoard(0xA410, kUnassigned, 0x00));
    clickPin(2);
    QCOMPARE(pinList()->currentItem()->text(), QStringLiteral("IN_KeyLock"));
    type(pinEdit(), "7");
    setChecked(activeLow(), true);
    const QByteArray message = download();
    QCOMPARE(message.size(), 80);
    QCOMPARE(pinsOf(message), (QList<WORD>{kNone, kNone, 0x8007, kNone, kNone}));
}

// Expected words: a pin 0..63 gives its number, plus 0x8000 when Active Low is checked (63 active
// low is 0x803F). Out-of-range, negative, empty, letter-only, "00" or overflowing text gives
// 0xFFFF whatever the box says. Leading digits before letters, surrounding spaces and a plus sign
// are accepted.
void TestFirmwareConfigPanel::pinText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("activeLow");
    QTest::addColumn<int>("word");

    QTest::newRow("0 is pin 0") << "0" << false << 0x0000;
    QTest::newRow("0 active low") << "0" << true << 0x8000;
    QTest::newRow("00 is no pin") << "00" << false << int(kNone);
    QTest::newRow("63") << "63" << true << 0x803F;
    QTest::newRow("64") << "64" << false << int(kNone);
    QTest::newRow("-3") << "-3" << true << int(kNone);
    QTest::newRow("empty") << "" << false << int(kNone);
    QTest::newRow("12abc reads 12") << "12abc" << false << 12;
    QTest::newRow("abc") << "abc" << true << int(kNone);
    QTest::newRow("spaces around") << " 9 " << false << 9;
    QTest::newRow("plus sign") << "+5" << false << 5;
    QTest::newRow("far too long a number") << "123456789012345678901234567890" << false << int(kNone);
}

void TestFirmwareConfigPanel::pinText()
{
    QFETCH(QString, text);
    QFETCH(bool, activeLow);
    QFETCH(int, word);

    // Pins start as 1..5, so only the first word can differ from what the board sent.
    QVERIFY(connectBoard(0xA410, {1, 2, 3, 4, 5}, 0x00));
    clickPin(0);
    type(pinEdit(), text);
    setChecked(this->activeLow(), activeLow);
    clickPin(1); // moving to another pin stores the text
    QCOMPARE(pinsOf(download()), (QList<WORD>{WORD(word), 2, 3, 4, 5}));
}

// Word placed at pin index 3: 0..63 shows its number, while 64, 128 and 0xFFFF show -1. Active Low
// follows the top bit, so 0xFFFF shows -1 checked and 0x0080 shows -1 unchecked.
void TestFirmwareConfigPanel::pinWordShown_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("activeLow");

    QTest::newRow("0x0080: pin 128") << 0x0080 << "-1" << false;
    QTest::newRow("0xFFFF: not assigned") << 0xFFFF << "-1" << true;
    QTest::newRow("0x0040: pin 64") << 0x0040 << "-1" << false;
    QTest::newRow("0x8005") << 0x8005 << "5" << true;
    QTest::newRow("0x003F") << 0x003F << "63" << false;
    QTest::newRow("0x0000") << 0x0000 << "0" << false;
}

void TestFirmwareConfigPanel::pinWordShown()
{
    QFETCH(int, word);
    QFETCH(QString, text);
    QFETCH(bool, activeLow);

    QVERIFY(connectBoard(0xA410, {1, 2, 3, WORD(word), 5}, 0x00));
    setChecked(this->activeLow(), !activeLow); // the display must set it either way
    clickPin(3);
    QCOMPARE(pinEdit()->text(), text);
    QCOMPARE(this->activeLow()->isChecked(), activeLow);
}

void TestFirmwareConfigPanel::newConfigurationReplacesThePinBeingEdited()
{
    // A pin being looked at when another board's (or a fresh) configuration arrives must show the new word:
    // Download right after must send the board's own pin back, not the one shown before.
    QVERIFY(connectBoard(0xA410, {3, 2, 3, 4, 5}, 0x00));
    clickPin(0);
    QCOMPARE(pinEdit()->text(), QStringLiteral("3"));
    // The board is changed and read again; 0x8009 must replace the shown 3 with 9 and Active Low
    // checked.
    m_board->config().setPins({0x8009, 2, 3, 4, 5});
    m_panel->refresh();
    QVERIFY(m_runner->waitUntilIdle(10000));
    QCOMPARE(pinEdit()->text(), QStringLiteral("9"));
    QVERIFY(activeLow()->isChecked());
    QCOMPARE(pinsOf(download()), (QList<WORD>{0x8009, 2, 3, 4, 5}));
}

void TestFirmwareConfigPanel::configurationWithFewerOrMorePins()
{
    QVERIFY(connectBoard(0xA410, {10, 11, 12, 13, 14}, 0x00));
    // Three pins replace only the first three words, keeping 13 and 14. Seven pins use the first
    // five, dropping 26 and 27.
    emit m_controller->firmwareConfigReceived({1, 2, 3}, {});
    QCOMPARE(pinsOf(download()), (QList<WORD>{1, 2, 3, 13, 14}));
    emit m_controller->firmwareConfigReceived({21, 22, 23, 24, 25, 26, 27}, {});
    QCOMPARE(pinsOf(download()), (QList<WORD>{21, 22, 23, 24, 25}));
}

// The A410 board shows two variables, while a twelve-variable configuration is cut to ten rows, V1
// to V10.
void TestFirmwareConfigPanel::atMostTenVariables()
{
    QVERIFY(connectBoard(0xA410, kUnassigned, 0x00));
    QCOMPARE(table()->rowCount(), 2);
    emit m_controller->firmwareConfigReceived(QList<WORD>(5, kNone), numberedVariables(12, true));
    QCOMPARE(table()->rowCount(), 10);
    QCOMPARE(table()->item(9, 0)->text(), QStringLiteral("V10"));
    QCOMPARE(table()->item(9, 1)->text(), QStringLiteral("variable 10"));
    clickVariable(9); // the last row shown is editable like the others
    // The tenth row opens the check-box editor like any other row.
    QVERIFY(enabled()->isVisible());
}

void TestFirmwareConfigPanel::numberVariable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bit");

    QTest::newRow("5 is on") << "5" << 1;
    QTest::newRow("abc is off") << "abc" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("-2 is on") << "-2" << 1;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("12abc is on") << "12abc" << 1;
}

void TestFirmwareConfigPanel::numberVariable()
{
    QFETCH(QString, text);
    QFETCH(int, bit);

    // An A410 takes two values: the first goes to bit 0, the second to bit 1.
    QVERIFY(connectBoard(0xA410, kUnassigned, 0x00));
    QList<FirmwareConfigVariable> variables = numberedVariables(2, false);
    variables[1].value = true;
    emit m_controller->firmwareConfigReceived(QList<WORD>(5, kNone), variables);
    // No row has been selected yet, so the number editor is hidden.
    QVERIFY(!valueEdit()->isVisible());

    clickVariable(1);
    QVERIFY(valueEdit()->isVisible() && valueEdit()->isEnabled());
    QVERIFY(!enabled()->isVisible());
    // The second variable was sent true and shows as 1; the first, sent false, shows 0.
    QCOMPARE(valueEdit()->text(), QStringLiteral("1"));
    clickVariable(0);
    QCOMPARE(valueEdit()->text(), QStringLiteral("0"));
    type(valueEdit(), text);
    // Bit 1 stays set from the second variable, so the byte is the first's bit OR 0x02: "5" gives
    // 0x03 and "abc" gives 0x02. Any text whose leading number is nonzero turns the bit on.
    QCOMPARE(optionsOf(download()), bit | 0x02);
    QVERIFY(!valueEdit()->isVisible()); // Download leaves no editor open
}

void TestFirmwareConfigPanel::checkBoxVariableWithJ7Conflict()
{
    // Options 0x01 leave row 0 checked and row 2 unchecked; checking row 2 sends 0x01 | 0x04 =
    // 0x05 and shows exactly one CONFIG ERROR message.
    QVERIFY(connectBoard(0xA566, kUnassigned, 0x01));
    QCOMPARE(table()->item(2, 0)->text(), QStringLiteral("Enable J7 THC Adapter"));
    clickVariable(0);
    QVERIFY(enabled()->isVisible() && enabled()->isChecked());
    QVERIFY(!valueEdit()->isVisible());
    clickVariable(2);
    QVERIFY(!enabled()->isChecked());
    setChecked(enabled(), true);
    QCOMPARE(optionsOf(download()), 0x05); // sent despite the warning
    QCOMPARE(m_dialogs->messages().size(), 1);
    QCOMPARE(m_dialogs->messages()[0].title, QStringLiteral("CONFIG ERROR"));
}

void TestFirmwareConfigPanel::downloadWithoutControllerSendsNothing()
{
    QVERIFY(connectBoard(0xA410, kUnassigned, 0x00));
    clickPin(0);
    type(pinEdit(), "9");
    // With no controller bound, download() gets no write; the board's count must stay at zero.
    m_panel->setController(nullptr);
    QCOMPARE(download(), QByteArray());
    QCOMPARE(m_board->receivedCount(fwconfig::kWriteCommand), 0);
    // The editor was stored all the same: bound again, Download sends it.
    m_panel->setController(m_controller.get());
    // (An unassigned pin shows with "Active Low" checked, and the typed pin keeps it.)
    QCOMPARE(pinsOf(download()), (QList<WORD>{0x8009, kNone, kNone, kNone, kNone}));
}

void TestFirmwareConfigPanel::configurationArrivesThroughAQueuedConnection()
{
    // The configuration's types are registered by name, so the signal can be connected by signature and its
    // arguments copied across a queued connection.
    QVERIFY(connectBoard(0xA410, kUnassigned, 0x00));
    // Unbinding first leaves the string-based queued connection below as the signal's only path to
    // the panel.
    m_panel->setController(nullptr);
    QVERIFY(connect(m_controller.get(), SIGNAL(firmwareConfigReceived(QList<WORD>, QList<FirmwareConfigVariable>)),
                    m_panel.get(), SLOT(onFirmwareConfigReceived(QList<WORD>, QList<FirmwareConfigVariable>)),
                    Qt::QueuedConnection));
    emit m_controller->firmwareConfigReceived({1}, numberedVariables(4, true));
    // Still two rows right after the emit, because a queued call runs only when the event loop
    // turns, which QTRY_COMPARE allows.
    QCOMPARE(table()->rowCount(), 2);
    QTRY_COMPARE(table()->rowCount(), 4);
}

void TestFirmwareConfigPanel::genericBoardLeavesTheTabDisabledWithItsContent()
{
    VirtualClock virtualClock; // presence checks of 1 s take no real time
    const ClockOverride clock(virtualClock);
    SimulatedBoard* zelta = m_simulator->addBoard(zeltaBoard("127.0.0.2", 0xA566));
    zelta->config().setOptions(0x02);
    SimulatedBoard* generic = m_simulator->addBoard(genericBoard("127.0.0.3"));
    KRV_START_SIMULATOR(*m_simulator);
    // The standalone panel is dropped, and this test uses the one the main window builds.
    m_panel.reset();

    MainWindow window;
    auto* table = window.findChild<QTableView*>(QStringLiteral("deviceTable"));
    auto* panel = window.findChild<FirmwareConfigPanel*>(QStringLiteral("firmwareConfigPanel"));
    auto* variables = panel->findChild<QTableWidget*>(QStringLiteral("variableTable"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // The scan finds both simulated boards. Their table order is not fixed, so the ZELTA row is
    // found by its address.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("scanButton")), Qt::LeftButton);
    QVERIFY(window.operationRunner().waitUntilIdle(10000));
    QCOMPARE(table->model()->rowCount(), 2);
    const int zeltaRow = table->model()->index(0, 0).data().toString() == u"127.0.0.2" ? 0 : 1;

    // Selecting the A566 board reads its configuration: three variables, with row 1 being the J8
    // step/dir channels.
    table->selectRow(zeltaRow);
    QVERIFY(window.operationRunner().waitUntilIdle(10000));
    QVERIFY(panel->isEnabled());
    QCOMPARE(variables->rowCount(), 3);
    QCOMPARE(variables->item(1, 0)->text(), QStringLiteral("Enable J8 Step/Dir Channels"));

    // Selecting the generic board renames tab 1 and disables the panel, which keeps the ZELTA
    // content, sends the generic board no read and shows no message.
    table->selectRow(1 - zeltaRow);
    QVERIFY(window.operationRunner().waitUntilIdle(10000));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Generic Device"));
    QCOMPARE(tabs->widget(1), panel);
    QVERIFY(!panel->isEnabled());
    QCOMPARE(variables->rowCount(), 3);
    QCOMPARE(variables->item(1, 0)->text(), QStringLiteral("Enable J8 Step/Dir Channels"));
    QCOMPARE(generic->receivedCount(fwconfig::kReadCommand), 0);
    QCOMPARE(m_dialogs->messageTexts(), QStringList{});
}

void TestFirmwareConfigPanel::downloadConfirmedBeforeAnySave_data()
{
    QTest::addColumn<QList<Fault>>("faults"); // from the Download on
    QTest::addColumn<QStringList>("notHeld"); // the settings the warning names; none: the board holds all
    QTest::addColumn<bool>("readBackAnswered");

    // Read reply matching what the Download sends (0x8007 first, options 0x03) except the second
    // pin, which is 0x0009 instead of 0xFFFF.
    const QByteArray otherEStop2 =
        fwconfig::readReply(protocol::kPacketMagic, {0x8007, 0x0009, 0xFFFF, 0xFFFF, 0xFFFF}, 0x03);
    QTest::newRow("board holds the download") << QList<Fault>{} << QStringList{} << true;
    // With the write ignored, the board keeps its starting pins and options 0x01, so the typed
    // EStop1 pin and the J8 bit 0x02 differ.
    QTest::newRow("write lost") << QList<Fault>{{.kind = Fault::Kind::Ignore, .command = fwconfig::kWriteCommand}}
                                << QStringList{"IN_EStop1", "Enable J8 Step/Dir Channels"} << true;
    // Pin 7 active low and both step/dir channels were downloaded; the board keeps EStop2 on pin 9.
    QTest::newRow("board refuses a pin") << QList<Fault>{{.kind = Fault::Kind::Replace,
                                                          .command = fwconfig::kReadCommand,
                                                          .reply = otherEStop2}}
                                         << QStringList{"IN_EStop2"} << true;
    // With the read-back dropped, nothing is confirmed, so every one of the seven settings is
    // named.
    QTest::newRow("read-back unanswered")
        << QList<Fault>{{.kind = Fault::Kind::Drop, .command = fwconfig::kReadCommand}}
        << QStringList{"IN_EStop1",
                       "IN_EStop2",
                       "IN_KeyLock",
                       "OUT_AuxCPULED",
                       "OUT_AuxErrorLED",
                       "Enable J7 Step/Dir Channels",
                       "Enable J8 Step/Dir Channels"}
        << false;
}

void TestFirmwareConfigPanel::downloadConfirmedBeforeAnySave()
{
    // The board never answers a write: Download reads the configuration back, names in a warning what the
    // board does not hold, and a save to flash (the Enable Standalone button's operation) then saves nothing.
    QFETCH(QList<Fault>, faults);
    QFETCH(QStringList, notHeld);
    QFETCH(bool, readBackAnswered);
    // Starts with all pins unassigned and only option bit 0 set.
    QVERIFY(connectBoard(0xA410, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x01));
    for (const Fault& fault : std::as_const(faults))
        m_board->addFault(fault);
    clickPin(0);
    type(pinEdit(), QStringLiteral("7"));
    // Row 1 is the J8 step/dir variable; checking it makes the downloaded options 0x03.
    clickVariable(1);
    setChecked(enabled(), true);
    // Messages from connecting are discarded, so only the Download's and the save's messages are
    // counted.
    m_dialogs->clear();
    QTest::mouseClick(m_panel->findChild<QPushButton*>(QStringLiteral("downloadButton")), Qt::LeftButton);
    QVERIFY(m_runner->waitUntilIdle(10000));
    // The write must reach the board even when a fault makes the board ignore it.
    QVERIFY(m_board->waitForReceived(1, 2000, fwconfig::kWriteCommand));

    std::optional<Outcome> saved;
    // Starts the save directly on the runner and keeps its outcome for the checks below.
    m_runner->startOn(
        *m_controller, [](KRVController& board) { return board.saveConfigToFlash(); },
        [&saved](const Outcome& outcome) { saved = outcome; });
    QVERIFY(m_runner->waitUntilIdle(10000));
    QVERIFY(saved);
    const QStringList texts = m_dialogs->messageTexts();
    // When the board holds everything, the save is sent once, ends Done and reports success.
    if (notHeld.isEmpty()) {
        QCOMPARE(texts, QStringList{"SUCCESS: ZELTA System Configuration Saved in Flash memory"});
        QCOMPARE(m_board->receivedCount(fwconfig::kSaveCommand), 1);
        QCOMPARE(saved->kind, Outcome::Kind::Done);
        return;
    }
    // One warning after the Download, one after the save attempt; no success, and no save request sent.
    QCOMPARE(texts.size(), 2);
    for (const QString& text : texts) {
        QVERIFY2(text.startsWith(readBackAnswered ? u"WARNING: The board does not hold these settings"
                                                  : u"WARNING: The board did not answer"),
                 qPrintable(text));
        // The names must appear joined by comma and space, in the row's order, and end their line.
        QVERIFY2(text.contains(notHeld.join(QStringLiteral(", ")) + u'\n'), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Nothing was saved to flash")));
    }
    for (const UserDialogs::Message& message : m_dialogs->messages())
        QCOMPARE(message.kind, UserDialogs::Kind::Warning);
    QCOMPARE(m_board->receivedCount(fwconfig::kSaveCommand), 0);
    // A withheld save finishes as Differs rather than Done.
    QCOMPARE(saved->kind, Outcome::Kind::Differs);
}

// QTEST_MAIN creates the application object needed for widgets and runs each private slot with
// init and cleanup around it.
QTEST_MAIN(TestFirmwareConfigPanel)
#include "tst_firmwareconfigpanel.moc"
