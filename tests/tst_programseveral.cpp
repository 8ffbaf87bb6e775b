#include "app/MainWindow.h"
#include "comm/OperationRunner.h"
#include "firmware/FirmwareImage.h"
#include "panels/ProgramSeveralDialog.h"
#include "protocol/FlashPacket.h"
#include "support/FirmwareFiles.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"
#include "support/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

constexpr int kRunTimeoutMs = 60000;

enum Column { BoardColumn, ModelColumn, ModeColumn, ProgressColumn, StateColumn };

QByteArray storedImage()
{
    const FirmwareImage& image = FirmwareImage::instance();
    return QByteArray(image.bytes().data(), image.length());
}

} // namespace

// The Program Several Boards dialog driven offscreen from the main window, against several simulated boards
// on loopback, on the system clock (the boards' threads wait at once).
class TestProgramSeveral : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init();
    void cleanup();
    void programsEveryTickedBoardAtOnce_data();
    void programsEveryTickedBoardAtOnce();
    void boardsThatCannotTakeTheImageAreDisabled();
    void boardRunningFirmware_data();
    void boardRunningFirmware();
    void stopEndsEveryBoardWithinOneBlock();
    void decliningThePowerWarningSendsNothing();

private:
    // Starts the boards, opens the window, scans, opens the dialog and loads `imageFile` in it.
    void openDialog(const QList<BoardSetup>& setups, const QByteArray& imageFile);
    void tickAll();
    void start(const QList<UserDialogs::Button>& answers = {UserDialogs::Ok});
    void waitForTheRun();
    int rowOf(const char* address) const;
    QString state(int row) const;
    QTableWidget* list() const { return m_dialog->findChild<QTableWidget*>(QStringLiteral("boardList")); }
    QWidget* devicesBox() const;

    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<BoardSimulator> m_simulator;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<SimulatedBoard*> m_boards;
    QPointer<ProgramSeveralDialog> m_dialog;
};

void TestProgramSeveral::init()
{
    FirmwareImage::instance().clear();
    m_dialogs = std::make_unique<ScriptedDialogs>();
    m_simulator = std::make_unique<BoardSimulator>();
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestProgramSeveral::cleanup()
{
    m_window.reset(); // the dialog with it
    m_simulator.reset();
    m_boards.clear();
    m_dialogs.reset();
    FirmwareImage::instance().clear();
}

QWidget* TestProgramSeveral::devicesBox() const
{
    return buttonOf(*m_window, "scanButton")->parentWidget();
}

void TestProgramSeveral::openDialog(const QList<BoardSetup>& setups, const QByteArray& imageFile)
{
    for (const BoardSetup& setup : setups)
        m_boards.append(m_simulator->addBoard(setup));
    KRV_START_SIMULATOR(*m_simulator);
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QPushButton* programSeveral = buttonOf(*m_window, "programSeveralButton");
    QVERIFY(programSeveral);
    QVERIFY(!programSeveral->isEnabled()); // nothing listed yet
    QTest::mouseClick(buttonOf(*m_window, "scanButton"), Qt::LeftButton);
    QVERIFY(m_window->operationRunner().waitUntilIdle(10000));
    QVERIFY(programSeveral->isEnabled());
    QTest::mouseClick(programSeveral, Qt::LeftButton);
    m_dialog = m_window->findChild<ProgramSeveralDialog*>();
    QVERIFY(m_dialog);
    QCOMPARE(list()->rowCount(), setups.size());

    m_dialogs->chooseFileNext(writeFile(*m_dir, "image.bin", imageFile));
    QTest::mouseClick(buttonOf(*m_dialog, "chooseImageButton"), Qt::LeftButton);
    QVERIFY(FirmwareImage::instance().isLoaded());
    QCOMPARE(m_dialogs->fileRequests().constLast().filter, QStringLiteral("Firmware (*.bin);;All Files (*.*)"));
    // One image per application: the Boot Loader tab describes the image Program Flash would now send.
    QVERIFY(m_window->findChild<QLabel*>("fileLabel")->text().startsWith("image.bin\n"));
    m_dialogs->clear();
}

void TestProgramSeveral::tickAll()
{
    for (int row = 0; row < list()->rowCount(); ++row) {
        QTableWidgetItem* item = list()->item(row, BoardColumn);
        if (item->flags().testFlag(Qt::ItemIsEnabled))
            item->setCheckState(Qt::Checked);
    }
}

void TestProgramSeveral::start(const QList<UserDialogs::Button>& answers)
{
    for (UserDialogs::Button answer : answers)
        m_dialogs->answerNext(answer);
    QPushButton* startButton = buttonOf(*m_dialog, "startButton");
    QVERIFY(startButton->isEnabled());
    QTest::mouseClick(startButton, Qt::LeftButton);
}

void TestProgramSeveral::waitForTheRun()
{
    QVERIFY(QTest::qWaitFor([this] { return !m_dialog->isRunning(); }, kRunTimeoutMs));
}

int TestProgramSeveral::rowOf(const char* address) const
{
    for (int row = 0; row < list()->rowCount(); ++row) {
        if (list()->item(row, BoardColumn)->text() == QLatin1StringView(address))
            return row;
    }
    return -1;
}

QString TestProgramSeveral::state(int row) const
{
    return list()->item(row, StateColumn)->text();
}

void TestProgramSeveral::programsEveryTickedBoardAtOnce_data()
{
    QTest::addColumn<bool>("reboot");
    QTest::addColumn<bool>("refusingBoard");
    QTest::newRow("three boards") << false << false;
    QTest::newRow("three boards, rebooted when done") << true << false;
    QTest::newRow("one board refuses a block") << false << true;
}

// Every ticked board is programmed with the image; the questions are asked once, before the run, and the
// boards raise no box of their own. A board that refuses fails its own row only.
void TestProgramSeveral::programsEveryTickedBoardAtOnce()
{
    QFETCH(bool, reboot);
    QFETCH(bool, refusingBoard);
    QList<BoardSetup> setups;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        BoardSetup setup = zeltaBoard(address, 0xA410, BoardMode::BootLoader);
        setup.restartDelayMs = 200;
        setups.append(setup);
    }
    // 3.40 on an A410: the driver warns that it may put the board into its error mode.
    openDialog(setups, zeltaImageFile(16 * 1024, "A410", "0340"));
    if (refusingBoard)
        m_boards[1]->addFault(
            {.kind = Fault::Kind::ErrorReply, .command = flash::kBlockCommand, .skip = 3, .errorCode = 113});
    tickAll();
    m_dialog->findChild<QCheckBox*>("rebootBox")->setChecked(reboot);
    start({UserDialogs::Ok, UserDialogs::Ok}); // the outdated-firmware warning, the power warning

    // Locked as for any operation while it runs.
    QVERIFY(m_dialog->isRunning());
    QVERIFY(!devicesBox()->isEnabled());
    waitForTheRun();
    QVERIFY(devicesBox()->isEnabled());

    // Asked once for the run, whatever the number of boards; nothing else was shown.
    QList<UserDialogs::Question> asked;
    for (const UserDialogs::Message& message : m_dialogs->messages())
        asked.append(message.question);
    QCOMPARE(asked, (QList<UserDialogs::Question>{UserDialogs::Question::OutdatedFirmware,
                                                  UserDialogs::Question::PowerWarning}));
    QCOMPARE(
        m_dialogs->messages().constLast().text,
        QStringLiteral("WARNING:\nMake Sure Power is not interrupted during programming.\nDo you want to continue?"));

    const QByteArray image = storedImage();
    for (int i = 0; i < m_boards.size(); ++i) {
        const int row = rowOf(setups.at(i).address.c_str());
        const bool refuses = refusingBoard && i == 1;
        if (refuses) {
            QVERIFY2(state(row).startsWith("failed: "), qPrintable(state(row)));
            QVERIFY(m_boards[i]->flashContents().isEmpty());
            continue;
        }
        QVERIFY2(state(row).startsWith("done"), qPrintable(state(row)));
        QCOMPARE(m_boards[i]->flashContents(), image);
        QCOMPARE(m_boards[i]->mode(), reboot ? BoardMode::Firmware : BoardMode::BootLoader);
        auto* progress = static_cast<QProgressBar*>(list()->cellWidget(row, ProgressColumn));
        QCOMPARE(progress->value(), progress->maximum());
    }
    const QString summary = m_dialog->findChild<QLabel*>("summaryLabel")->text();
    QCOMPARE(summary, refusingBoard ? QStringLiteral("Programmed: 2, failed: 1, stopped: 0")
                                    : QStringLiteral("Programmed: 3, failed: 0, stopped: 0"));

    // The report: one line per board, in the list's order, with its result.
    QTest::mouseClick(buttonOf(*m_dialog, "copyReportButton"), Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(u'\t');
        QCOMPARE(fields.value(0), QString::fromStdString(setups.at(i).address));
        QCOMPARE(fields.value(1), QStringLiteral("A410"));
        QCOMPARE(fields.value(2), refusingBoard && i == 1 ? QStringLiteral("failed") : QStringLiteral("done"));
    }
}

// A gateway cannot take a ZELTA image, a generic board takes none, a board outside its adapter's network
// cannot be reached: listed, disabled, and the reason in the tooltip.
void TestProgramSeveral::boardsThatCannotTakeTheImageAreDisabled()
{
    openDialog({zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader), gatewayBoard("127.0.0.3"),
                genericBoard("127.0.0.4"), zeltaBoard("127.0.0.5", 0xA667, BoardMode::BootLoader)},
               zeltaImageFile(4096, "A463", "0350", true)); // a KorvaneCNC build names its one model
    struct Expected
    {
        const char* address;
        const char* why; // empty: enabled
    };
    for (const Expected& expected :
         {Expected{"127.0.0.2", "This KorvaneCNC firmware is for a A463"},
          Expected{"127.0.0.3", "the image is for ZELTA boards"}, Expected{"127.0.0.4", "no firmware image is known"},
          Expected{"127.0.0.5", "This KorvaneCNC firmware is for a A463"}}) {
        const int row = rowOf(expected.address);
        QVERIFY2(row >= 0, expected.address);
        const QTableWidgetItem* item = list()->item(row, BoardColumn);
        QVERIFY2(!item->flags().testFlag(Qt::ItemIsEnabled), expected.address);
        QVERIFY2(item->toolTip().contains(QLatin1StringView(expected.why)), qPrintable(item->toolTip()));
    }
    QVERIFY(!buttonOf(*m_dialog, "startButton")->isEnabled());

    // A build for every model enables the ZELTA boards only.
    m_dialogs->chooseFileNext(writeFile(*m_dir, "any.bin", zeltaImageFile(4096, "A410", "0350")));
    QTest::mouseClick(buttonOf(*m_dialog, "chooseImageButton"), Qt::LeftButton);
    for (const char* address : {"127.0.0.2", "127.0.0.5"})
        QVERIFY(list()->item(rowOf(address), BoardColumn)->flags().testFlag(Qt::ItemIsEnabled));
    for (const char* address : {"127.0.0.3", "127.0.0.4"})
        QVERIFY(!list()->item(rowOf(address), BoardColumn)->flags().testFlag(Qt::ItemIsEnabled));
}

void TestProgramSeveral::boardRunningFirmware_data()
{
    QTest::addColumn<bool>("switchFirst");
    QTest::newRow("switched first") << true;
    QTest::newRow("not switched: refused") << false;
}

// A board that runs its firmware is switched into its boot loader first when the option is set, and refused
// (nothing sent to it) when it is not; the board beside it in its boot loader is programmed either way.
void TestProgramSeveral::boardRunningFirmware()
{
    QFETCH(bool, switchFirst);
    BoardSetup running = zeltaBoard("127.0.0.2", 0xA410, BoardMode::Firmware);
    running.restartDelayMs = 200;
    openDialog({running, zeltaBoard("127.0.0.3", 0xA410, BoardMode::BootLoader)}, zeltaImageFile(8192, "A410", "0350"));
    tickAll();
    m_dialog->findChild<QCheckBox*>("switchFirstBox")->setChecked(switchFirst);
    const int sentBefore = m_boards[0]->receivedCount();
    start();
    waitForTheRun();

    const QByteArray image = storedImage();
    QCOMPARE(m_boards[1]->flashContents(), image);
    QVERIFY2(state(rowOf("127.0.0.3")).startsWith("done"), qPrintable(state(rowOf("127.0.0.3"))));
    const QString shown = state(rowOf("127.0.0.2"));
    if (switchFirst) {
        QVERIFY2(shown.startsWith("done"), qPrintable(shown));
        QCOMPARE(m_boards[0]->flashContents(), image);
    } else {
        QVERIFY2(shown.startsWith("failed: ") && shown.contains("runs its firmware"), qPrintable(shown));
        QCOMPARE(m_boards[0]->receivedCount(), sentBefore);
        QCOMPARE(m_boards[0]->mode(), BoardMode::Firmware);
    }
    // The switch was asked for by the option: no box asked about it.
    QCOMPARE(m_dialogs->messages().size(), 1); // the power warning
}

// Stop: every board ends at its next block, its row says stopped, and the run's summary counts it.
void TestProgramSeveral::stopEndsEveryBoardWithinOneBlock()
{
    QList<BoardSetup> setups;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        setups.append(zeltaBoard(address, 0xA410, BoardMode::BootLoader));
    openDialog(setups, zeltaImageFile(256 * 1024, "A410", "0350"));
    tickAll();
    start();
    for (SimulatedBoard* board : std::as_const(m_boards))
        QVERIFY(board->waitForReceived(3, 20000, flash::kBlockCommand));
    QVERIFY(m_dialog->isRunning());

    QList<int> blocksAtStop;
    for (SimulatedBoard* board : std::as_const(m_boards))
        blocksAtStop.append(board->receivedCount(flash::kBlockCommand));
    QTest::mouseClick(buttonOf(*m_dialog, "stopButton"), Qt::LeftButton);
    waitForTheRun();

    for (int i = 0; i < m_boards.size(); ++i) {
        // At most the block already on its way when the stop came.
        QVERIFY2(m_boards[i]->receivedCount(flash::kBlockCommand) <= blocksAtStop.at(i) + 1,
                 qPrintable(QStringLiteral("%1 blocks after %2")
                                .arg(m_boards[i]->receivedCount(flash::kBlockCommand))
                                .arg(blocksAtStop.at(i))));
        QCOMPARE(m_boards[i]->receivedCount(flash::kEndCommand), 0);
        const QString shown = state(rowOf(setups.at(i).address.c_str()));
        QVERIFY2(shown.startsWith("stopped"), qPrintable(shown));
    }
    QCOMPARE(m_dialog->findChild<QLabel*>("summaryLabel")->text(),
             QStringLiteral("Programmed: 0, failed: 0, stopped: 3"));
    QVERIFY(devicesBox()->isEnabled());
}

void TestProgramSeveral::decliningThePowerWarningSendsNothing()
{
    openDialog({zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader)}, zeltaImageFile(4096, "A410", "0350"));
    tickAll();
    const int sentBefore = m_boards[0]->receivedCount();
    start({UserDialogs::Cancel});
    QVERIFY(!m_dialog->isRunning());
    QCOMPARE(m_boards[0]->receivedCount(), sentBefore);
    QVERIFY(devicesBox()->isEnabled());
}

QTEST_MAIN(TestProgramSeveral)
#include "tst_programseveral.moc"
