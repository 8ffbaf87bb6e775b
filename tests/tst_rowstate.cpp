/*
 * Drives the real MainWindow against a BoardSimulator, with a VirtualClock installed through
 * ClockOverride and ScriptedDialogs standing in for message boxes and file choices. init builds
 * fresh fixtures for every test, and startAndSelect adds and starts the board, opens the window,
 * scans and selects row 0. Each test then clicks buttons by object name, waits for the operation
 * runner to go idle, and reads row 0 back through DeviceTableModel. cleanup tears things down in
 * dependency order.
 */
#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "firmware/FirmwareImage.h"
#include "models/DeviceTableModel.h"
#include "protocol/FlashPacket.h"
#include "protocol/IdentifyPacket.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/Widgets.h"
#include "support/VirtualClock.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

// After an operation the selected board's row shows what the operation learned of the board (its mode, the
// firmware it runs, the address it confirmed, that it is gone or holds part of an image) without a scan.
class TestRowState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init();
    void cleanup();
    void flashThenRebootShowsTheNewFirmware();
    void switchToLoaderShowsTheBootLoader();
    void confirmedAddressShowsTheNewAddress();
    void boardSilentMidFlashIsNamedHalfProgrammed();

private:
    // Starts the board, opens the window, scans and selects the board's row.
    void startAndSelect(const BoardSetup& setup);
    // Returns the display text of row 0 in the given column; each test serves a single board, so
    // row 0 is always that board.
    QString cell(int column) const;
    // Loads an image through the window's own button and file dialog, then clears the boxes that
    // loading showed.
    void loadImage(const QByteArray& file);

    // m_clock must outlive m_clockOverride, which is built on it; cleanup resets the override
    // first.
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<ClockOverride> m_clockOverride;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<BoardSimulator> m_simulator;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owned by m_simulator and valid only while it lives, so it is cleared together with it.
    SimulatedBoard* m_board = nullptr;
};

void TestRowState::init()
{
    // The image is a process-wide instance, so an image loaded by one test would otherwise still
    // be loaded in the next.
    FirmwareImage::instance().clear();
    m_clock = std::make_unique<VirtualClock>(); // restart waits take no real time
    m_clockOverride = std::make_unique<ClockOverride>(*m_clock);
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_simulator = std::make_unique<BoardSimulator>();
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestRowState::cleanup()
{
    // The window goes first, while the simulator and the overridden clock it may use still exist.
    m_window.reset();
    m_simulator.reset();
    m_board = nullptr;
    m_dialogs.reset();
    m_clockOverride.reset();
    m_clock.reset();
}

void TestRowState::startAndSelect(const BoardSetup& setup)
{
    m_board = m_simulator->addBoard(setup);
    QString error;
    // If the simulator cannot start, its error text becomes the failure message.
    QVERIFY2(m_simulator->start(&error), qPrintable(error));
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(buttonOf(*m_window, "scanButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000));
    // Selecting a row can start work of its own, so the runner is waited on a second time.
    m_window->findChild<QTableView*>(QStringLiteral("deviceTable"))->selectRow(0);
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000));
    // Drops the boxes from the scan and selection, so each test sees only those of its own
    // operation.
    m_dialogs->clear();
}

QString TestRowState::cell(int column) const
{
    const auto* model = m_window->findChild<DeviceTableModel*>(QStringLiteral("deviceModel"));
    return model->data(model->index(0, column)).toString();
}

void TestRowState::loadImage(const QByteArray& file)
{
    // Queues the path for the file dialog the load button opens.
    m_dialogs->chooseFileNext(writeFile(*m_dir, "image.bin", file));
    QTest::mouseClick(buttonOf(*m_window, "loadFileButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000));
    QVERIFY(FirmwareImage::instance().isLoaded());
    m_dialogs->clear();
}

void TestRowState::flashThenRebootShowsTheNewFirmware()
{
    BoardSetup setup = zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader);
    setup.restartDelayMs = 300;
    startAndSelect(setup);
    QCOMPARE(cell(DeviceTableModel::ModeColumn), QString("BL"));
    QCOMPARE(cell(DeviceTableModel::FirmwareColumn), QString("7.02"));
    loadImage(zeltaImageFile(1028, "A410", "0350"));
    // Scans are the only broadcasts here, so an unchanged count before and after the operation
    // proves no scan ran.
    auto broadcasts = [this] {
        int count = 0;
        for (const ReceivedDatagram& datagram : m_board->received())
            count += datagram.broadcast ? 1 : 0;
        return count;
    };
    const int scans = broadcasts();

    for (UserDialogs::Button answer : {UserDialogs::Ok, UserDialogs::Ok, UserDialogs::Ok, UserDialogs::Ok})
        m_dialogs->answerNext(answer); // power warning, success, reboot offer: yes, "Operation Complete"
    QTest::mouseClick(buttonOf(*m_window, "programFlashButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(20000));

    QVERIFY2(summaries(m_dialogs->messages()).join(u'/').contains("I||Operation Complete"),
             qPrintable(summaries(m_dialogs->messages()).join(u'/')));
    // The image's "0350" now shows as firmware "3.50", and the mode reads FW: the row was updated
    // from the reboot's own presence checks.
    QCOMPARE(cell(DeviceTableModel::ModeColumn), QString("FW"));
    QCOMPARE(cell(DeviceTableModel::FirmwareColumn), QString("3.50"));
    QCOMPARE(broadcasts(), scans); // no scan: the operation's own presence checks told it all
    // With the board in firmware again, the standalone button is enabled.
    QVERIFY(buttonOf(*m_window, "enableStandaloneButton")->isEnabled());
}

void TestRowState::switchToLoaderShowsTheBootLoader()
{
    BoardSetup setup = zeltaBoard("127.0.0.2");
    setup.restartDelayMs = 300;
    startAndSelect(setup);
    QCOMPARE(cell(DeviceTableModel::ModeColumn), QString("FW"));
    m_dialogs->answerNext(UserDialogs::Ok);
    QTest::mouseClick(buttonOf(*m_window, "switchToLoaderButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(20000));
    QCOMPARE(cell(DeviceTableModel::ModeColumn), QString("BL"));
    const auto* model = m_window->findChild<DeviceTableModel*>(QStringLiteral("deviceModel"));
    QCOMPARE(model->record(0).modeNumber, int(DeviceRecord::BootLoaderRunning)); // and its colour follows
}

void TestRowState::confirmedAddressShowsTheNewAddress()
{
    startAndSelect(zeltaBoard("127.0.0.2"));
    // A loopback address, so the simulated board can confirm it; the cell must then show it
    // without a rescan.
    m_window->findChild<QLineEdit*>(QStringLiteral("addressField"))->setText("127.0.0.7");
    m_dialogs->answerNext(UserDialogs::Ok);
    QTest::mouseClick(buttonOf(*m_window, "setNewIpButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000));
    QCOMPARE(summaries(m_dialogs->messages()).last(),
             QString("I|Operation Success|Please Cycle Power on the unit for new IP Address to take effect"));
    QCOMPARE(cell(DeviceTableModel::IpAddressColumn), QString("127.0.0.7"));
}

void TestRowState::boardSilentMidFlashIsNamedHalfProgrammed()
{
    startAndSelect(zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader));
    loadImage(zeltaImageFile(160 + 20 * 512, "A410", "0350"));
    QLabel* notice = m_window->findChild<QLabel*>(QStringLiteral("partialImageNotice"));
    QVERIFY(notice && notice->isHidden());
    // The power goes after the start and five blocks: the board answers nothing more.
    m_board->addFault({.kind = Fault::Kind::Drop, .skip = 6});
    m_dialogs->answerNext(UserDialogs::Ok); // power warning
    QTest::mouseClick(buttonOf(*m_window, "programFlashButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(20000));

    // The boxes are those of a silent board, nothing more.
    QCOMPARE(summaries(m_dialogs->messages()),
             (QStringList{"Q||WARNING:\nMake Sure Power is not interrupted during programming.\nDo you want to "
                          "continue?",
                          "W||No Response from Device. Please try again",
                          "W||Device went missing! Click Scan to find available devices on the network"}));
    const auto* model = m_window->findChild<DeviceTableModel*>(QStringLiteral("deviceModel"));
    // The row is marked incomplete and missing, its tooltip carries partialImageNotice(), and the
    // notice label becomes visible.
    QCOMPARE(cell(DeviceTableModel::ModeColumn), QString("BL (incomplete)"));
    QVERIFY(model->isMissing(0));
    QCOMPARE(model->data(model->index(0, 0), Qt::ToolTipRole).toString(), partialImageNotice());
    QVERIFY(notice->isVisibleTo(m_window.get()));
    QCOMPARE(notice->text(), QString("This board may hold a partial image: program it again."));
    // Each of these seven buttons stays disabled while the row is marked missing.
    for (const char* name : {"programFlashButton", "verifyFlashButton", "switchToLoaderButton", "rebootDeviceButton",
                             "fpgaFastProgButton", "fpgaSlowProgButton", "enableStandaloneButton"})
        QVERIFY2(!buttonOf(*m_window, name)->isEnabled(), name);
}

QTEST_MAIN(TestRowState)
#include "tst_rowstate.moc"
