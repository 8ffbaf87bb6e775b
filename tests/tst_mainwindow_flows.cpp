/*
 * Drives the main window through its buttons and table against boards simulated on loopback, and
 * checks the rows, tabs, Terminal button, boxes and packets that result. For each test, init
 * installs a virtual clock override, scripted dialogs and a window, and cleanup tears them down in
 * reverse order, window first. Each click or selection that starts an operation is followed by
 * waitForTheOperation, so the checks see its finished result. Scripted answers must be queued
 * before the click that raises their box. Tests that add or remove a network adapter undo that
 * change before they end.
 */
#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "seams/Clock.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/VirtualClock.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

// Text of the warning raised when a selected board no longer answers its presence check.
const QString kMissing = QStringLiteral("Device went missing! Click Scan to find available devices on the network");

} // namespace

// The main window's flows against simulated boards on loopback, driven through its widgets.
class TestMainWindowFlows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init();
    void cleanup();
    void scanListsZeltaBoardsBeforeGateways();
    void scanWithoutAdapterShowsOneCriticalBox();
    void selectionShowsTheBoardsTab_data();
    void selectionShowsTheBoardsTab();
    void boardOutsideItsAdapterSubnetIsNotSelectable();
    void switchedOffBoardIsGreyed();
    void pressOnEmptySpaceResetsTheSelection();
    void autoAssignVisitsAdaptersLastToFirst();
    void autoAssignCancelSendsNothing();

private:
    QTableView* table() const { return m_window->findChild<QTableView*>(QStringLiteral("deviceTable")); }
    int rowCount() const { return table()->model()->rowCount(); }
    QModelIndex cell(int row, int column) const { return table()->model()->index(row, column); }
    // Qt::NoBrush when the model sets no foreground, which is how a row that is not greyed reads.
    QBrush foreground(int row, int column) const { return cell(row, column).data(Qt::ForegroundRole).value<QBrush>(); }
    // Lets the operation a click or a selection started run to its end, answering its boxes meanwhile.
    void waitForTheOperation() const { QVERIFY(m_window->operationRunner().waitUntilIdle(10000)); }
    // Selecting a row starts the presence check on the operation runner; the wait lets it finish
    // before tabs or Terminal are checked.
    void select(int row) const
    {
        table()->selectRow(row);
        waitForTheOperation();
    }
    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1StringView(name)); }
    QStringList tabCaptions() const;
    QStringList column(int index) const;
    int rowOf(const QString& ip, const QString& adapter) const;
    void scan()
    {
        QTest::mouseClick(button("scanButton"), Qt::LeftButton);
        waitForTheOperation();
    }

    // cleanup destroys these explicitly in reverse order: window, dialogs, then the clock
    // override.
    VirtualClock m_virtualClock;
    std::unique_ptr<ClockOverride> m_clock;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindowFlows::init()
{
    m_clock = std::make_unique<ClockOverride>(m_virtualClock); // presence checks take no real time
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_window = std::make_unique<MainWindow>();
}

void TestMainWindowFlows::cleanup()
{
    m_window.reset();
    m_dialogs.reset();
    m_clock.reset();
}

// Tab texts left to right, so that order and count are compared in a single check.
QStringList TestMainWindowFlows::tabCaptions() const
{
    QStringList captions;
    for (int tab = 0; tab < tabs()->count(); ++tab)
        captions.append(tabs()->tabText(tab));
    return captions;
}

// Texts of one column, top row first, which the tests use to check listing order.
QStringList TestMainWindowFlows::column(int index) const
{
    QStringList texts;
    for (int row = 0; row < rowCount(); ++row)
        texts.append(cell(row, index).data().toString());
    return texts;
}

// Matches on both IP (column 0) and adapter (column 6), because one board can be listed once for
// each adapter that reached it; returns -1 when nothing matches.
int TestMainWindowFlows::rowOf(const QString& ip, const QString& adapter) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (cell(row, 0).data().toString() == ip && cell(row, 6).data().toString() == adapter)
            return row;
    }
    return -1;
}

void TestMainWindowFlows::scanListsZeltaBoardsBeforeGateways()
{
    BoardSimulator simulator;
    simulator.addBoard(gatewayBoard("127.0.0.2")); // answers first, listed last
    // The 30 ms delay makes the Zelta board answer after the gateway, yet it is listed before it;
    // the generic board, model B100, comes first of all.
    simulator.addBoard(zeltaBoard("127.0.0.3"))->addFault({.kind = Fault::Kind::Delay, .delayMs = 30});
    simulator.addBoard(genericBoard("127.0.0.4"));
    KRV_START_SIMULATOR(simulator);

    scan();
    QCOMPARE(column(0), (QStringList{"127.0.0.4", "127.0.0.3", "127.0.0.2"}));
    QCOMPARE(column(5), (QStringList{"B100", "A410", "F932"}));
    QVERIFY(m_dialogs->messages().isEmpty());
    // A scan leaves nothing selected, so no presence check or board tab follows it.
    QVERIFY(table()->selectionModel()->selectedIndexes().isEmpty());

    // A second scan replaces the rows.
    scan();
    QCOMPARE(rowCount(), 3);
}

void TestMainWindowFlows::scanWithoutAdapterShowsOneCriticalBox()
{
    // Removing loopback's address leaves no adapter to scan from; it is put back straight after
    // the scan. An empty reply from runIp is the success check.
    QCOMPARE(runIp({"addr", "del", "127.0.0.1/8", "dev", "lo"}), QString());
    scan();
    QCOMPARE(runIp({"addr", "add", "127.0.0.1/8", "dev", "lo"}), QString());
    QCOMPARE(rowCount(), 0);
    QCOMPARE(m_dialogs->messages().size(), 1);
    const UserDialogs::Message& box = m_dialogs->messages()[0];
    QCOMPARE(box.kind, UserDialogs::Kind::Critical);
    QCOMPARE(box.text, QStringLiteral("ERROR: Network Adapter could not be found"));
    QCOMPARE(box.title, QString());
    QCOMPARE(box.parent, m_window.get());
}

void TestMainWindowFlows::selectionShowsTheBoardsTab_data()
{
    // kind is the simulated board's BoardKind, model the model number given to zeltaBoard, and
    // caption the second tab expected after selecting.
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint16>("model");
    QTest::addColumn<QString>("caption");

    QTest::newRow("zelta") << int(BoardKind::Zelta) << quint16(0xC150) << "ZELTA";
    QTest::newRow("gateway") << int(BoardKind::Gateway) << quint16(0xF932) << "MERIDIANIX";
    QTest::newRow("neither list") << int(BoardKind::Generic) << quint16(0xB100) << "Generic Device";
    QTest::newRow("the model decides, not the kind of board") << int(BoardKind::Generic) << quint16(0xA4E4) << "ZELTA";
}

void TestMainWindowFlows::selectionShowsTheBoardsTab()
{
    QFETCH(int, kind);
    QFETCH(quint16, model);
    QFETCH(QString, caption);

    BoardSimulator simulator;
    BoardSetup setup = zeltaBoard("127.0.0.2", model);
    // setup.kind replaces the kind zeltaBoard set while keeping the model, so the last data row
    // can show that the caption follows the model.
    setup.kind = BoardKind(kind);
    SimulatedBoard* board = simulator.addBoard(setup);
    KRV_START_SIMULATOR(simulator);

    scan();
    QCOMPARE(rowCount(), 1);
    // Cleared after the scan so that only packets sent by the presence check are counted below.
    board->clearReceived();
    select(0);
    QCOMPARE(tabCaptions(), (QStringList{"Boot Loader", caption}));
    QCOMPARE(tabs()->currentIndex(), 0); // the new tab does not come to the front
    QVERIFY(button("terminalButton")->isEnabled());
    QVERIFY(m_dialogs->messages().isEmpty());
    // The presence check of 1 s went to the board's own port.
    QCOMPARE(board->receivedCount(identify::kCommand), caption == u"Generic Device" ? 1 : 2);

    // Selecting the row again rebuilds the tabs, still two of them.
    table()->clearSelection();
    // Clearing the selection takes the board tab away and disables Terminal at once, with no wait.
    QCOMPARE(tabCaptions(), QStringList{"Boot Loader"});
    QVERIFY(!button("terminalButton")->isEnabled());
    select(0);
    QCOMPARE(tabCaptions(), (QStringList{"Boot Loader", caption}));
}

void TestMainWindowFlows::boardOutsideItsAdapterSubnetIsNotSelectable()
{
    // The board on loopback also answers through a second adapter, on whose network it is not.
    QCOMPARE(addVethAdapter("pc1", "10.9.0.1/24"), QString());
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    scan();
    const int row = rowOf("127.0.0.2", "10.9.0.1");
    QVERIFY(row >= 0);
    // This colour marks the row whose adapter's subnet does not hold the board.
    QCOMPARE(cell(row, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(61, 139, 255));
    board->clearReceived();

    // The row is highlighted, but no board tab appears and nothing is sent.
    select(row);
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1); // stays highlighted
    QCOMPARE(tabCaptions(), QStringList{"Boot Loader"});
    QVERIFY(!button("terminalButton")->isEnabled());
    QVERIFY(m_dialogs->messages().isEmpty());
    QCOMPARE(board->receivedCount(), 0); // no controller, no presence check

    // The same board through loopback is on its network and selectable.
    select(rowOf("127.0.0.2", "127.0.0.1"));
    QCOMPARE(tabCaptions(), (QStringList{"Boot Loader", "ZELTA"}));
    // The extra adapter is deleted so later tests see loopback alone.
    QCOMPARE(runIp({"link", "del", "pc1"}), QString());
}

void TestMainWindowFlows::switchedOffBoardIsGreyed()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    simulator.addBoard(zeltaBoard("127.0.0.3"));
    KRV_START_SIMULATOR(simulator);
    scan();
    QCOMPARE(rowCount(), 2);
    board->addFault({.kind = Fault::Kind::Drop}); // switched off after the scan

    const int row = rowOf("127.0.0.2", "127.0.0.1");
    select(row);
    QCOMPARE(m_dialogs->messageTexts(), QStringList{kMissing});
    QCOMPARE(m_dialogs->messages()[0].kind, UserDialogs::Kind::Warning);
    // The failed presence check raised one warning; every one of the row's eight cells turns solid
    // grey (176, 176, 176).
    for (int column = 0; column < 8; ++column) {
        QCOMPARE(foreground(row, column).color(), QColor(176, 176, 176));
        QCOMPARE(foreground(row, column).style(), Qt::SolidPattern);
    }
    // 1 - row is the other of the two rows, whichever index the dropped board ended up at.
    QVERIFY(foreground(1 - row, 0).style() == Qt::NoBrush);
    QCOMPARE(tabCaptions(), QStringList{"Boot Loader"});
    QVERIFY(!button("terminalButton")->isEnabled());

    // The grey stays until the next scan rebuilds the rows.
    select(1 - row);
    QCOMPARE(foreground(row, 0).color(), QColor(176, 176, 176));
    scan();
    QCOMPARE(foreground(rowOf("127.0.0.3", "127.0.0.1"), 0).style(), Qt::NoBrush);
}

void TestMainWindowFlows::pressOnEmptySpaceResetsTheSelection()
{
    BoardSimulator simulator;
    simulator.addBoard(gatewayBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    scan();
    // Real clicks on the viewport need the window to be shown and exposed, unlike selectRow used
    // elsewhere.
    const QRect rowRect = table()->visualRect(table()->model()->index(0, 0));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, rowRect.center());
    waitForTheOperation();
    QCOMPARE(tabCaptions(), (QStringList{"Boot Loader", "MERIDIANIX"}));
    // The board's tab is brought to the front so the reset can be seen to return to tab 0.
    tabs()->setCurrentIndex(1);

    // 30 pixels below the only row hits empty space; the reset is checked right away, with no
    // wait.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(rowRect.center().x(), rowRect.bottom() + 30));
    QCOMPARE(tabCaptions(), QStringList{"Boot Loader"});
    QCOMPARE(tabs()->currentIndex(), 0);
    QVERIFY(!button("terminalButton")->isEnabled());
    QVERIFY(m_window->findChild<QWidget*>(QStringLiteral("meridianixConfigPanel"))->isHidden());
}

void TestMainWindowFlows::autoAssignVisitsAdaptersLastToFirst()
{
    QCOMPARE(addVethAdapter("pc1", "10.9.0.7/24"), QString());
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    // Answers the confirmation question, which must be queued before the click.
    m_dialogs->answerNext(UserDialogs::Ok);

    QTest::mouseClick(button("autoIpButton"), Qt::LeftButton);
    waitForTheOperation();
    QVERIFY(board->waitForReceived(2, 2000, ipassign::kCommand));
    const QList<ReceivedDatagram> received = board->received();
    QCOMPARE(received.size(), 2);
    const QList<std::pair<const char*, const char*>> expected{{"10.9.0.7", "10.9.0.95"}, {"127.0.0.1", "127.0.0.95"}};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(received[i].bytes.size(), 32);
        QVERIFY(received[i].broadcast);
        QCOMPARE(received[i].senderAddress, ipv4::parse(expected[i].first));
        // Each 32-byte broadcast carries the packet magic, code 0x90CC, the word 0xFFAACC55 at
        // offset 8, the offered address in network order at offset 12, and only zero bytes from
        // offset 16 on.
        const protocol::PacketView request(received[i].bytes);
        QCOMPARE(request.magic(), protocol::kPacketMagic);
        QCOMPARE(request.code(), 0x90CCu);
        QCOMPARE(request.word(8), 0xFFAACC55u);
        QCOMPARE(request.networkWord(12), ipv4::parse(expected[i].second));
        QCOMPARE(received[i].bytes.mid(16), QByteArray(16, '\0'));
    }

    // First the Ok/Cancel question before anything is sent, then the advice to cycle power.
    QCOMPARE(m_dialogs->messages().size(), 2);
    QCOMPARE(m_dialogs->messages()[0].kind, UserDialogs::Kind::Question);
    QCOMPARE(m_dialogs->messages()[0].text,
             QStringLiteral("Are you sure you want to change the IP address of all ZELTA devices on the network?"));
    QCOMPARE(m_dialogs->messages()[0].buttons, UserDialogs::Buttons(UserDialogs::Ok) | UserDialogs::Cancel);
    QCOMPARE(m_dialogs->messages()[1].kind, UserDialogs::Kind::Information);
    QCOMPARE(m_dialogs->messages()[1].text,
             QStringLiteral("Please Cycle Power on the unit for the new IP Address to take effect"));
    QCOMPARE(runIp({"link", "del", "pc1"}), QString());
}

void TestMainWindowFlows::autoAssignCancelSendsNothing()
{
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    m_dialogs->answerNext(UserDialogs::Cancel);
    QTest::mouseClick(button("autoIpButton"), Qt::LeftButton);
    waitForTheOperation();
    // Cancel means nothing reaches the board within 200 ms, and no box follows the question.
    QVERIFY(!board->waitForReceived(1, 200));
    QCOMPARE(m_dialogs->messages().size(), 1);
}

QTEST_MAIN(TestMainWindowFlows)
#include "tst_mainwindow_flows.moc"
