// krvctl as the people who run it meet it: nothing changes on several boards without --yes, dry runs, boards
// in the wrong mode or on another network, files and arguments checked before the network, one exit-status
// table (signals included), results alone on standard output, idempotent fleets, logs of many boards, and
// scans that say when a second round found a board. Each runs krvctl as a process against simulated boards.

#include "firmware/FirmwareImage.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "protocol/LogPacket.h"
#include "sim/BoardSimulator.h"
#include "support/FirmwareFiles.h"
#include "support/KrvctlRun.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace krv;
using namespace krv::test;

namespace {

// Datagrams other than discovery requests: anything that would change a board (or read it).
int actingDatagrams(const sim::SimulatedBoard& board)
{
    // Subtracting only discovery requests means any other command counts, reads such as an info or
    // a log request included, so a result of zero shows that krvctl got no further than the scan.
    return board.receivedCount() - board.receivedCount(identify::kCommand);
}

// Sets restartDelayMs to 200 for boards that a test reboots or switches, so the time until such a
// board answers again stays short next to the tests' waits.
sim::BoardSetup quickRestarting(sim::BoardSetup setup)
{
    setup.restartDelayMs = 200;
    return setup;
}

} // namespace

// Each test slot starts with a fresh simulator made in init and fills it with boards through
// serve. It then runs krvctl as a separate process, through runKrvctl or a QProcess of its own.
// Finally it checks both krvctl's output and status and what each simulated board received.
class TestKrvctlSafety : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void severalBoardsNeedYes_data();
    void severalBoardsNeedYes();
    void interactiveAsksOnceForSeveral();
    void dryRunSendsNothing_data();
    void dryRunSendsNothing();
    void boardsInTheirFirmware_data();
    void boardsInTheirFirmware();
    void ifDifferentTwice();
    void boardOutsideItsAdaptersNetwork();
    void filesAndArgumentsBeforeTheNetwork_data();
    void filesAndArgumentsBeforeTheNetwork();
    void unknownBoardIsAUsageError_data();
    void unknownBoardIsAUsageError();
    void helpForEveryCommand();
    void manPageAgreesWithHelp();
    void signalsEndEveryCommand_data();
    void signalsEndEveryCommand();
    void standardOutputHoldsOnlyResults();
    void logOfEveryBoard();
    void secondRoundFindsALateBoard();

private:
    bool serve(const QList<sim::BoardSetup>& boards);
    sim::SimulatedBoard* board(const char* address) const;
    QString zeltaImage(int size = 8 * 1024);

    // Made anew in init and destroyed in cleanup, so datagram counts never carry from one test or
    // data row to the next; boardOutsideItsAdaptersNetwork replaces it in the middle of its run.
    std::unique_ptr<sim::BoardSimulator> m_simulator;
    // A member, so one directory serves every test and data row of the object; files written under
    // the same name in it are simply rewritten.
    QTemporaryDir m_dir;
};

void TestKrvctlSafety::init()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    m_simulator = std::make_unique<sim::BoardSimulator>();
}

void TestKrvctlSafety::cleanup()
{
    // Destroying the simulator after each test leaves the next init free to build a new one with
    // no boards.
    m_simulator.reset();
}

// All boards are added before start is called; a failed start prints the simulator's error as a
// warning and returns false, so QVERIFY(serve(...)) fails with that reason in the log.
bool TestKrvctlSafety::serve(const QList<sim::BoardSetup>& boards)
{
    for (const sim::BoardSetup& setup : boards)
        m_simulator->addBoard(setup);
    QString error;
    if (!m_simulator->start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// Looks a board up by the address string it was set up with and returns nullptr if none matches;
// the tests dereference the result directly, so the address must be one passed to serve.
sim::SimulatedBoard* TestKrvctlSafety::board(const char* address) const
{
    for (const auto& simulated : m_simulator->boards()) {
        if (simulated->setup().address == address)
            return simulated.get();
    }
    return nullptr;
}

// The size is part of the file name, so images of different sizes can exist side by side in m_dir;
// the returned path is what the tests hand to krvctl.
QString TestKrvctlSafety::zeltaImage(int size)
{
    // Revision 3.50 for an A410: the version the board reports once it runs it.
    return writeFile(m_dir, QStringLiteral("zelta-%1.bin").arg(size), zeltaImageFile(size, "A410", "0350"));
}

// Every row would touch both served boards, either through --all or by naming both.
void TestKrvctlSafety::severalBoardsNeedYes_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("reboot --all") << QStringList{"reboot", "--all"};
    QTest::newRow("standalone --all") << QStringList{"standalone", "--all"};
    QTest::newRow("reboot of two named boards") << QStringList{"reboot", "127.0.0.2", "127.0.0.3"};
    QTest::newRow("standalone of two named boards") << QStringList{"standalone", "127.0.0.2", "127.0.0.3"};
}

void TestKrvctlSafety::severalBoardsNeedYes()
{
    QFETCH(QStringList, arguments);
    QVERIFY(serve({zeltaBoard("127.0.0.2"), zeltaBoard("127.0.0.3")}));

    // No --yes is given, so krvctl must stop after the scan.
    const KrvctlRun run = runKrvctl(arguments);

    // Status 2 is the same one this file expects for other refusals made before anything is sent,
    // such as an unknown board or bad arguments.
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    QVERIFY2(run.err.contains("nothing but the scan was sent") && run.err.contains("--yes"), qPrintable(run.err));
    // The boards it would have touched are named.
    QVERIFY2(run.err.contains("127.0.0.2") && run.err.contains("127.0.0.3"), qPrintable(run.err));
    // Standard output carries only results, and there are none when nothing was done.
    QVERIFY(run.out.isEmpty());
    for (const char* address : {"127.0.0.2", "127.0.0.3"})
        QCOMPARE(actingDatagrams(*board(address)), 0);

    // One named board needs no --yes for a restart.
    const KrvctlRun one = runKrvctl({arguments.first(), "127.0.0.2", "--json"});
    // The same command (reboot or standalone) on .2 alone, with no --yes, must succeed.
    QVERIFY2(one.exitCode == 0, qPrintable(describe(one)));
    // Only that something beyond the scan reached the board is checked, not how many datagrams.
    QVERIFY(actingDatagrams(*board("127.0.0.2")) > 0);
}

void TestKrvctlSafety::interactiveAsksOnceForSeveral()
{
    // Both boards restart when the second run is accepted, hence the short restart delay.
    QVERIFY(serve({quickRestarting(zeltaBoard("127.0.0.2")), quickRestarting(zeltaBoard("127.0.0.3"))}));

    // A restart asks nothing of its own: --interactive asks once for the run, naming the boards.
    const KrvctlRun declined = runKrvctl({"reboot", "--all", "--interactive"}, 60000, "n\n");
    // The third argument is fed to krvctl's standard input; answering "n" ends the run with status
    // 1 and sends nothing past the scan.
    QVERIFY2(declined.exitCode == 1, qPrintable(describe(declined)));
    QVERIFY2(declined.err.contains("127.0.0.2") && declined.err.contains("127.0.0.3") &&
                 declined.err.contains("declined"),
             qPrintable(declined.err));
    for (const char* address : {"127.0.0.2", "127.0.0.3"})
        QCOMPARE(actingDatagrams(*board(address)), 0);

    const KrvctlRun accepted = runKrvctl({"reboot", "--all", "--interactive", "--json"}, 60000, "y\n");
    QVERIFY2(accepted.exitCode == 0, qPrintable(describe(accepted)));
    // Two boards, yet the prompt appears exactly once on standard error.
    QCOMPARE(accepted.err.count("[y/n]"), 1);
    for (const char* address : {"127.0.0.2", "127.0.0.3"})
        QCOMPARE(board(address)->receivedCount(bootloader::kRebootCommand), 1);
}

void TestKrvctlSafety::dryRunSendsNothing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("actions"); // for 127.0.0.2 (boot loader), .3 (runs 3.50), .4 (runs 7.02)

    QTest::newRow("--switch --if-different") << QStringList{"--switch", "--if-different"} << 0
                                             << QStringList{"program", "skip", "switch-and-program"};
    QTest::newRow("--switch") << QStringList{"--switch"} << 0
                              << QStringList{"program", "switch-and-program", "switch-and-program"};
    QTest::newRow("no --switch: boards in their firmware refused") << QStringList{} << 1
                                                                   << QStringList{"program", "refuse", "refuse"};
}

void TestKrvctlSafety::dryRunSendsNothing()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, actions);
    sim::BoardSetup current = zeltaBoard("127.0.0.3");
    // 0x350 matches the "0350" revision that zeltaImage writes, which makes .3 a board that
    // already runs the image.
    current.firmwareVersion = 0x350;
    // .2 starts in its boot loader, so it can be programmed without a switch.
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader), current, zeltaBoard("127.0.0.4")}));

    // A dry run needs no --yes: it changes nothing.
    const KrvctlRun run = runKrvctl(QStringList{"flash", zeltaImage(), "--all", "--dry-run", "--json"} + options);

    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    // The plan holds one JSON line per board; a step is found by its "board" field, not by its
    // position.
    const QList<QJsonObject> plan = jsonLines(run.out);
    QCOMPARE(plan.size(), 3);
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject step = objectFor(plan, "board", QString::fromLatin1(addresses[i]));
        QCOMPARE(step.value("action").toString(), actions.at(i));
        QCOMPARE(step.value("dry_run").toBool(), true);
        QCOMPARE(step.value("operation").toString(), QString("flash"));
        QCOMPARE(step.value("model").toString(), QString("A410"));
        // A refused step must name the option that would have allowed it.
        if (actions.at(i) == u"refuse")
            QVERIFY2(step.value("message").toString().contains("--switch"), qPrintable(describe(run)));
        // Whatever the planned action, a dry run sends each board nothing but the scan.
        QCOMPARE(actingDatagrams(*board(addresses[i])), 0);
    }
}

void TestKrvctlSafety::boardsInTheirFirmware_data()
{
    QTest::addColumn<bool>("switchFirst");

    QTest::newRow("refused without --switch") << false;
    QTest::newRow("switched first with --switch") << true;
}

void TestKrvctlSafety::boardsInTheirFirmware()
{
    QFETCH(bool, switchFirst);
    // .2 runs its firmware and .3 sits in its boot loader; both restart quickly because switching
    // and programming restart them.
    QVERIFY(serve({quickRestarting(zeltaBoard("127.0.0.2")),
                   quickRestarting(zeltaBoard("127.0.0.3", 0xA410, sim::BoardMode::BootLoader))}));
    const QString file = zeltaImage();
    QStringList arguments{"flash", file, "--all", "--yes", "--json"};
    if (switchFirst)
        arguments.append("--switch");

    const KrvctlRun run = runKrvctl(arguments);

    const QList<QJsonObject> results = jsonLines(run.out);
    // Both boards are reported whether or not .2 was refused.
    QVERIFY2(results.size() == 2, qPrintable(describe(run)));
    // The board in its boot loader is programmed either way: one board's mode holds up no other.
    QCOMPARE(objectFor(results, "board", "127.0.0.3").value("outcome").toString(), QString("done"));
    // Non-empty flash shows that .3 really received the image.
    QVERIFY(!board("127.0.0.3")->flashContents().isEmpty());
    const QJsonObject inFirmware = objectFor(results, "board", "127.0.0.2");
    sim::SimulatedBoard* switched = board("127.0.0.2");
    if (switchFirst) {
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QCOMPARE(inFirmware.value("outcome").toString(), QString("done"));
        // Exactly one switch command, followed by the same image as .3, proves that .2 was
        // switched and then programmed.
        QCOMPARE(switched->receivedCount(bootloader::kSwitchCommand), 1);
        QCOMPARE(switched->flashContents(), board("127.0.0.3")->flashContents());
    } else {
        // One refused board alongside one programmed board gives status 1.
        QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
        QCOMPARE(inFirmware.value("outcome").toString(), QString("refused"));
        const QString text = inFirmware.value("message").toString();
        QVERIFY2(text.contains("firmware") && text.contains("boot loader") && text.contains("--switch"),
                 qPrintable(text));
        QCOMPARE(actingDatagrams(*switched), 0); // refused before anything was sent
        // Nothing was sent to .2, so it is still in its firmware.
        QCOMPARE(switched->mode(), sim::BoardMode::Firmware);
    }
}

// Runs the same flash command twice over three boards and checks that the second run changes
// nothing and sends no flash datagram.
void TestKrvctlSafety::ifDifferentTwice()
{
    // An A414 takes the A410 build: it counts as running the image too once it runs its version.
    QVERIFY(serve({quickRestarting(zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader)),
                   quickRestarting(zeltaBoard("127.0.0.3")),
                   quickRestarting(zeltaBoard("127.0.0.4", 0xA414, sim::BoardMode::BootLoader))}));
    const QString file = zeltaImage();
    // --reboot returns every board to its firmware after programming, where it reports the image's
    // version; that reported version is what --if-different compares on the second run.
    const QStringList arguments{"flash", file, "--all", "--yes", "--switch", "--reboot", "--if-different", "--json"};

    const KrvctlRun first = runKrvctl(arguments);
    QVERIFY2(first.exitCode == 0, qPrintable(describe(first)));
    for (const QJsonObject& result : jsonLines(first.out))
        QCOMPARE(result.value("outcome").toString(), QString("done"));
    // The summary line goes to standard error and counts all three boards as programmed.
    QVERIFY2(first.err.contains("flash: 3 programmed, 0 unchanged, 0 failed"), qPrintable(first.err));
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        // Waits for each board's restart to end before the second run. clearReceived then zeroes
        // the counts, so the second run's checks see only its own datagrams.
        QTRY_COMPARE(board(address)->mode(), sim::BoardMode::Firmware);
        board(address)->clearReceived();
    }

    // The same command again: every board runs the image, and no flash datagram goes out.
    const KrvctlRun second = runKrvctl(arguments);

    QVERIFY2(second.exitCode == 0, qPrintable(describe(second)));
    const QList<QJsonObject> results = jsonLines(second.out);
    // All three boards are reported even though none is touched, each as "unchanged" and still
    // "ok".
    QCOMPARE(results.size(), 3);
    for (const QJsonObject& result : results) {
        QCOMPARE(result.value("outcome").toString(), QString("unchanged"));
        QCOMPARE(result.value("ok").toBool(), true);
    }
    QVERIFY2(second.err.contains("flash: 0 programmed, 3 unchanged, 0 failed"), qPrintable(second.err));
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        QCOMPARE(actingDatagrams(*board(address)), 0);
        // Checking the start command in particular shows that no flash session was even begun.
        QCOMPARE(board(address)->receivedCount(flash::kStartCommand), 0);
    }
}

void TestKrvctlSafety::boardOutsideItsAdaptersNetwork()
{
    // 10.20.0.5 answers through loopback (127.0.0.1/8) and through a second adapter (10.9.0.1/24), on neither
    // of whose networks it is; 127.0.0.2 is on loopback's.
    QCOMPARE(addVethAdapter("pc1", "10.9.0.1/24"), QString());
    QCOMPARE(runIp({"addr", "add", "10.20.0.5/32", "dev", "lo"}), QString());
    // The scope guard removes the adapter and the extra loopback address even when a failed check
    // returns early from the test.
    auto removeAdapters = qScopeGuard([] {
        runIp({"link", "del", "pc1"});
        runIp({"addr", "del", "10.20.0.5/32", "dev", "lo"});
    });
    QVERIFY(serve({zeltaBoard("10.20.0.5"), zeltaBoard("127.0.0.2")}));

    const KrvctlRun scan = runKrvctl({"scan", "--json"});
    QVERIFY2(scan.exitCode == 0, qPrintable(describe(scan)));
    const QList<QJsonObject> found = jsonLines(scan.out);
    // The JSON scan marks each board with whether it lies on the network of the adapter it
    // answered through.
    QCOMPARE(objectFor(found, "ip", "10.20.0.5").value("subnet").toString(), QString("other"));
    QCOMPARE(objectFor(found, "ip", "127.0.0.2").value("subnet").toString(), QString("same"));
    const KrvctlRun table = runKrvctl({"scan"});
    // Without --json, the table carries the same information in a SUBNET column.
    QVERIFY2(table.out.contains("SUBNET") && table.out.contains("other"), qPrintable(describe(table)));

    // Every command that would talk to it directly says why it cannot, and what works.
    for (const QStringList& arguments : {QStringList{"info", "10.20.0.5"}, QStringList{"reboot", "10.20.0.5"},
                                         QStringList{"set-ip", "10.20.0.5", "127.0.0.77", "--yes"}}) {
        // Each of these commands would talk to the board directly. Each must end with status 2 and
        // point to set-ip --adapter as the way that works.
        const KrvctlRun refused = runKrvctl(arguments);
        QVERIFY2(refused.exitCode == 2, qPrintable(describe(refused)));
        QVERIFY2(refused.err.contains("outside") && refused.err.contains("set-ip --adapter"), qPrintable(refused.err));
    }
    // The refusals happen before anything is sent to the outside board.
    QCOMPARE(actingDatagrams(*board("10.20.0.5")), 0);

    // Two boards answer through loopback: a broadcast there would readdress both.
    const KrvctlRun two = runKrvctl({"set-ip", "--adapter", "127.0.0.1", "127.0.0.77", "--yes"});
    QVERIFY2(two.exitCode == 2, qPrintable(describe(two)));
    QVERIFY2(two.err.contains("2 boards answered"), qPrintable(two.err));
    // An assigned address of zero means neither board was given an address.
    QCOMPARE(board("10.20.0.5")->assignedAddress(), 0u);
    QCOMPARE(board("127.0.0.2")->assignedAddress(), 0u);

    // Alone behind the adapter, it is readdressed by a broadcast through that adapter.
    m_simulator.reset();
    m_simulator = std::make_unique<sim::BoardSimulator>();
    QVERIFY(serve({zeltaBoard("10.20.0.5")}));
    const KrvctlRun readdressed = runKrvctl({"set-ip", "--adapter", "127.0.0.1", "127.0.0.77", "--yes", "--json"});
    QVERIFY2(readdressed.exitCode == 0, qPrintable(describe(readdressed)));
    const QList<QJsonObject> results = jsonLines(readdressed.out);
    QCOMPARE(results.size(), 1);
    // The board takes the address when it restarts: sent, not yet confirmed by the new scan.
    QCOMPARE(results[0].value("outcome").toString(), QString("unconfirmed"));
    // The board keeps the address it was sent, which ipv4::parse turns into the value compared
    // here.
    QCOMPARE(board("10.20.0.5")->assignedAddress(), ipv4::parse("127.0.0.77"));
    QCOMPARE(board("10.20.0.5")->receivedCount(ipassign::kCommand), 1); // through one adapter, not two
}

void TestKrvctlSafety::filesAndArgumentsBeforeTheNetwork_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // in the message

    // m_dir already exists while the data function runs, because it is a member of the test
    // object.
    const QString missing = QDir(m_dir.path()).filePath("missing.bin");
    QTest::newRow("flash: no such file") << QStringList{"flash", missing, "--all", "--yes"}
                                         << QString("missing.bin: no such file");
    QTest::newRow("flash: a folder") << QStringList{"flash", m_dir.path(), "--all", "--yes"}
                                     << QString("a folder, not a file");
    // EMPTY and ODD are tokens that the test function replaces with paths to files it writes; each
    // row expects a message naming the fault in the file or argument.
    QTest::newRow("flash: an empty file") << QStringList{"flash", "EMPTY", "--all", "--yes"}
                                          << QString("empty.bin: no firmware image");
    QTest::newRow("flash: not a multiple of 4 bytes") << QStringList{"flash", "ODD", "--all", "--yes"}
                                                      << QString("not a multiple of 4 bytes");
    QTest::newRow("verify: no such file") << QStringList{"verify", missing, "127.0.0.2"}
                                          << QString("missing.bin: no such file");
    QTest::newRow("fpga: no such file") << QStringList{"fpga", missing, "--all", "--yes"}
                                        << QString("missing.bin: no such file");
    QTest::newRow("config: unknown value") << QStringList{"config", "127.0.0.2", "IN_EStop1=99"}
                                           << QString("a pin is 0 to 63");
    QTest::newRow("config: not KEY=VALUE") << QStringList{"config", "127.0.0.2", "IN_EStop1"}
                                           << QString("is not KEY=VALUE");
    QTest::newRow("config: an option neither on nor off")
        << QStringList{"config", "127.0.0.2", "Enable J7 Step/Dir Channels=maybe"} << QString("on or off");
    QTest::newRow("unknown short option") << QStringList{"scan", "-q"} << QString("unknown option -q");
    QTest::newRow("log --all without a folder") << QStringList{"log", "--all"} << QString("--output");
    // --rounds 0 lies outside the accepted range, and the message must quote the argument.
    QTest::newRow("rounds out of range") << QStringList{"scan", "--rounds", "0"} << QString("--rounds 0");
}

void TestKrvctlSafety::filesAndArgumentsBeforeTheNetwork()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // A board in its boot loader would record any scan, so a count of zero later shows that the
    // checks ran before the network.
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader)}));
    // The anchors in the pattern mean only an argument that is exactly the token is replaced.
    arguments.replaceInStrings(QRegularExpression("^EMPTY$"), writeFile(m_dir, "empty.bin", QByteArray()));
    // 4099 bytes is 4 × 1024 + 3, so the size leaves a remainder of 3 when divided by 4.
    arguments.replaceInStrings(QRegularExpression("^ODD$"), writeFile(m_dir, "odd.bin", QByteArray(4099, 'x')));

    const KrvctlRun run = runKrvctl(arguments);

    // Every row, whether a file fault or an argument fault, ends with status 2.
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    // Not even the scan went out.
    QCOMPARE(board("127.0.0.2")->receivedCount(), 0);
}

void TestKrvctlSafety::unknownBoardIsAUsageError_data()
{
    QTest::addColumn<QStringList>("arguments");

    for (const char* command : {"info", "config", "log", "reboot", "standalone"})
        QTest::newRow(command) << QStringList{QString::fromLatin1(command), "127.0.0.9"};
    // IMAGE is replaced with a valid image, so the only fault left in the flash row is the board.
    QTest::newRow("flash") << QStringList{"flash", "IMAGE", "127.0.0.9", "--yes"};
    QTest::newRow("set-ip") << QStringList{"set-ip", "127.0.0.9", "127.0.0.77", "--yes"};
}

void TestKrvctlSafety::unknownBoardIsAUsageError()
{
    QFETCH(QStringList, arguments);
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader)}));
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), zeltaImage());

    const KrvctlRun run = runKrvctl(arguments);

    // The same status whatever the command: no board matched.
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    // The message names the missing board; .2, which did answer the scan, is sent nothing further.
    QVERIFY2(run.err.contains("127.0.0.9: did not answer the scan"), qPrintable(run.err));
    QCOMPARE(actingDatagrams(*board("127.0.0.2")), 0);
}

void TestKrvctlSafety::helpForEveryCommand()
{
    const KrvctlRun overview = runKrvctl({"--help"});
    QCOMPARE(overview.exitCode, 0);
    // Commands are read from overview lines that begin with two spaces and "krvctl <name> ".
    const QRegularExpression listed("^  krvctl ([a-z-]+) ", QRegularExpression::MultilineOption);
    QStringList commands;
    for (const QRegularExpressionMatch& match : listed.globalMatch(QString::fromUtf8(overview.out)))
        commands.append(match.captured(1));
    // Twelve commands are listed; manPageAgreesWithHelp relies on the same count.
    QCOMPARE(commands.size(), 12);
    // 143 is 128 plus SIGTERM's number 15 on Linux, the status that signalsEndEveryCommand
    // expects, so the overview's exit-status table must list it.
    QVERIFY(QString::fromUtf8(overview.out).contains("143"));
    for (const QString& command : std::as_const(commands)) {
        for (const char* flag : {"-h", "--help"}) {
            // Help wins over anything else on the line, and needs no board.
            const KrvctlRun help = runKrvctl(QStringList{command, "127.0.0.2", QString::fromLatin1(flag)});
            QVERIFY2(help.exitCode == 0, qPrintable(command + u' ' + describe(help)));
            // The first line must read "usage: krvctl" followed by the command itself.
            QVERIFY2(help.out.startsWith(QByteArray(QByteArray("usage: krvctl ") + command.toUtf8())), qPrintable(describe(help)));
            QVERIFY2(help.out.contains("Exit status"), qPrintable(describe(help)));
        }
    }
}

void TestKrvctlSafety::manPageAgreesWithHelp()
{
    // KRVCTL_MAN_PAGE is a path fixed at build time.
    QFile page(QStringLiteral(KRVCTL_MAN_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    QString man = QString::fromUtf8(page.readAll());
    // In roff source a hyphen is written as "\-", so the escapes are replaced before "--name" can
    // match.
    man.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // section takes the text after the ".SH SYNOPSIS" heading up to the next ".SH " heading; the
    // OPTIONS section is cut out the same way.
    const QString synopsis = man.section(QStringLiteral(".SH SYNOPSIS"), 1).section(QStringLiteral(".SH "), 0, 0);
    const QString optionsSection = man.section(QStringLiteral(".SH OPTIONS"), 1).section(QStringLiteral(".SH "), 0, 0);
    // Only long options are captured; short ones like -h are ignored on both sides of the
    // comparison.
    const QRegularExpression option("--([a-z-]+)");

    // The options of each command's synopsis blocks in the man page.
    QMap<QString, QSet<QString>> manOptions;
    // Synopsis blocks are separated by ".br". A block without ".B krvctl <name>" is skipped.
    // Options from several blocks of the same command merge into one set.
    for (const QString& block : synopsis.split(QStringLiteral(".br"))) {
        const QRegularExpressionMatch command = QRegularExpression("\\.B krvctl ([a-z-]+)").match(block);
        if (!command.hasMatch())
            continue;
        for (const QRegularExpressionMatch& match : option.globalMatch(block))
            manOptions[command.captured(1)].insert(match.captured(1));
    }
    const KrvctlRun overview = runKrvctl({"--help"});
    const QRegularExpression listed("^  krvctl ([a-z-]+) ", QRegularExpression::MultilineOption);
    int compared = 0;
    for (const QRegularExpressionMatch& listedCommand : listed.globalMatch(QString::fromUtf8(overview.out))) {
        const QString command = listedCommand.captured(1);
        const KrvctlRun help = runKrvctl({command, "--help"});
        // Only the first line of the help text, the usage line, supplies the options that are
        // compared.
        const QString usage = QString::fromUtf8(help.out).section(u'\n', 0, 0);
        QSet<QString> helpOptions;
        for (const QRegularExpressionMatch& match : option.globalMatch(usage))
            helpOptions.insert(match.captured(1));
        QVERIFY2(manOptions.contains(command), qPrintable(command));
        // The sets must be equal, so the man page can neither leave out an option from the usage
        // line nor add one that the usage line lacks.
        QCOMPARE(manOptions.value(command), helpOptions);
        // Every option is explained in the OPTIONS section.
        for (const QString& name : std::as_const(helpOptions))
            QVERIFY2(optionsSection.contains(QStringLiteral("--") + name), qPrintable(name));
        ++compared;
    }
    // Every one of the twelve listed commands was compared.
    QCOMPARE(compared, 12);
}

void TestKrvctlSafety::signalsEndEveryCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<quint32>("waitFor"); // the command the board must have received before the signal; 0: none

    // Ten rounds keep the scan running long enough for the signal to arrive in the middle of it.
    QTest::newRow("scan, SIGINT") << QStringList{"scan", "--rounds", "10"} << int(SIGINT) << 0u;
    QTest::newRow("scan, SIGTERM") << QStringList{"scan", "--rounds", "10"} << int(SIGTERM) << 0u;
    // The flash row waits for the first block command, whose answer is delayed below. The fpga row
    // waits for the finish command, after which the board keeps answering busy.
    QTest::newRow("flash, SIGTERM in a block wait")
        << QStringList{"flash", "IMAGE", "127.0.0.2", "--yes", "--json"} << int(SIGTERM)
        << quint32(flash::kBlockCommand);
    QTest::newRow("fpga, SIGINT while the FPGA stays busy")
        << QStringList{"fpga", "FPGA", "127.0.0.2", "--yes", "--json"} << int(SIGINT) << quint32(fpga::kFinishCommand);
    QTest::newRow("log, SIGINT") << QStringList{"log", "127.0.0.2"} << int(SIGINT) << quint32(debuglog::kRequestCommand);
    QTest::newRow("log --all, SIGTERM") << QStringList{"log", "--all", "--output", "LOGS"} << int(SIGTERM)
                                        << quint32(debuglog::kRequestCommand);
}

void TestKrvctlSafety::signalsEndEveryCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signalNumber);
    QFETCH(quint32, waitFor);
    // One board in its boot loader serves every row; the faults set up below matter only to the
    // commands that reach them.
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader)}));
    sim::SimulatedBoard* target = board("127.0.0.2");
    // Every block is answered 3 s late: the signal comes while krvctl waits for one.
    target->addFault({.kind = sim::Fault::Kind::Delay, .command = flash::kBlockCommand, .delayMs = 3000});
    target->setFpgaBusyReplies(-1); // an FPGA that never finishes
    // The tokens FPGA, IMAGE and LOGS become a 3000-byte FPGA file, a 64 KiB image and a logs
    // folder inside m_dir.
    arguments.replaceInStrings(QRegularExpression("^FPGA$"), writeFile(m_dir, "fpga.hfp", QByteArray(3000, 'f')));
    // With 64 KiB, many blocks remain when the signal comes, so the run is stopped partway
    // through.
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), zeltaImage(64 * 1024));
    arguments.replaceInStrings(QRegularExpression("^LOGS$"), QDir(m_dir.path()).filePath("logs"));

    QProcess process;
    // A QProcess is used here instead of runKrvctl, so the test can send a signal while krvctl is
    // running.
    process.start(QStringLiteral(KRVCTL_PATH), arguments);
    QVERIFY(process.waitForStarted());
    // With waitFor at zero, the first discovery request marks the moment krvctl is under way.
    if (waitFor != 0)
        QVERIFY(target->waitForReceived(1, 10000, waitFor));
    else
        QVERIFY(target->waitForReceived(1, 10000, identify::kCommand));
    // The 100 ms wait lets krvctl reach its wait for the board's answer before the signal is sent.
    QTest::qWait(100);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(process.processId()), signalNumber);
    const bool ended = process.waitForFinished(5000);
    const qint64 elapsed = sinceSignal.elapsed();

    QVERIFY(ended);
    // NormalExit with status 128 plus the signal number (130 for SIGINT, 143 for SIGTERM) shows
    // that krvctl ended itself on the signal rather than being killed by it.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signalNumber);
    // krvctl keeps a one-second promise (a watchdog ends it 900 ms after the signal at the latest); the
    // bound here leaves room for a machine so loaded that the process takes long to be scheduled at all.
    QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    // Only flash and fpga print a result line on being stopped, and that line tells how the board
    // was left.
    if (arguments.first() == u"flash" || arguments.first() == u"fpga") {
        // Stopped at a block boundary, and the report says what the board was left as.
        const QList<QJsonObject> results = jsonLines(process.readAllStandardOutput());
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].value("outcome").toString(), QString("stopped"));
        QCOMPARE(results[0].value("message").toString(),
                 arguments.first() == u"flash" ? QStringLiteral("left in the boot loader: program it again")
                                               : QStringLiteral("FPGA left half programmed: program it again"));
    }
}

void TestKrvctlSafety::standardOutputHoldsOnlyResults()
{
    // Both boards are in their boot loaders, so flashing them needs no --switch.
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader),
                   zeltaBoard("127.0.0.3", 0xA410, sim::BoardMode::BootLoader)}));
    // Gives .2 log lines to send, which the log run later in this test reads.
    board("127.0.0.2")->log().setRate(20);
    board("127.0.0.2")->log().generateLines(-1, 40);

    // A fleet: the table alone; the power warning once for the run, on standard error.
    const KrvctlRun flash = runKrvctl({"flash", zeltaImage(), "--all", "--yes"});
    QVERIFY2(flash.exitCode == 0, qPrintable(describe(flash)));
    const QStringList rows = QString::fromUtf8(flash.out).split(u'\n', Qt::SkipEmptyParts);
    // One header row beginning with BOARD plus one row per board makes three lines.
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].startsWith("BOARD"));
    QVERIFY(rows[1].startsWith("127.0.0.") && rows[2].startsWith("127.0.0."));
    // The power warning appears once for the whole run, not once per board.
    QCOMPARE(flash.err.count("Make Sure Power is not interrupted"), 1);

    // The log: stamped log lines alone; the terminal's banner goes to standard error.
    const KrvctlRun log = runKrvctl({"log", "127.0.0.2", "--seconds", "1"});
    QVERIFY2(log.exitCode == 0, qPrintable(describe(log)));
    // The debug terminal's ">>>" must never appear among the results.
    QVERIFY(!log.out.contains(">>>"));
    QVERIFY(log.err.contains("Starting Debug Terminal"));
    // Matches a stamp of three dot-separated numbers, a colon, two spaces and then text, for
    // example "12.3.45678:  boot".
    const QRegularExpression stamped("^\\d{1,2}\\.\\d{1,2}\\.\\d{1,5}:  \\S");
    const QStringList lines = QString::fromUtf8(log.out).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines)
        QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
}

void TestKrvctlSafety::logOfEveryBoard()
{
    // Two board types are mixed here, with .4 being a gateway board.
    QVERIFY(serve({zeltaBoard("127.0.0.2"), zeltaBoard("127.0.0.3"), gatewayBoard("127.0.0.4")}));
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        // .3 logs at 400 where the others log at 20, twenty times as fast.
        board(address)->log().setRate(address == QByteArrayView("127.0.0.3") ? 400 : 20); // .3 floods
        board(address)->log().generateLines(-1, 40);
    }
    const QString folder = QDir(m_dir.path()).filePath("logs");

    QProcess process;
    // log --all runs until it is signalled, so it is started as a process the test can interrupt.
    process.start(QStringLiteral(KRVCTL_PATH), {"log", "--all", "--output", folder});
    QVERIFY(process.waitForStarted());
    // Waits up to 10 s for .2's file to receive its first bytes.
    QTRY_VERIFY_WITH_TIMEOUT(QFile(folder + "/127.0.0.2.log").size() > 0, 10000);
    // .4 disappears; the others go on.
    board("127.0.0.4")->log().generateLines(0, 40);
    const qint64 before = QFile(folder + "/127.0.0.2.log").size();
    QTest::qWait(1000);
    QVERIFY(QFile(folder + "/127.0.0.2.log").size() > before);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(3000));
    // 130 is 128 plus SIGINT's number 2.
    QCOMPARE(process.exitCode(), 130);

    // Each file line carries a stamp and "seq" followed by a six-digit number.
    const QRegularExpression stamped("^\\d{1,2}\\.\\d{1,2}\\.\\d{1,5}:  seq \\d{6} ");
    qint64 sizes[3] = {};
    int index = 0;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        QFile file(folder + u'/' + QLatin1String(address) + ".log");
        QVERIFY2(file.open(QIODevice::ReadOnly), address);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), address);
        // Only log lines, in order, each once: the numbers rise by one.
        int previous = 0;
        for (const QString& line : lines) {
            QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
            // Takes the six digits after "seq ", so "seq 000123 ..." gives 123.
            const int number = line.section(QStringLiteral("seq "), 1).left(6).toInt();
            // previous is 0 before the first line, so a file may start at any number; after that,
            // each line must be exactly one more than the one before, which rules out gaps,
            // repeats and reordering.
            QVERIFY2(previous == 0 || number == previous + 1, qPrintable(line));
            previous = number;
        }
        sizes[index++] = file.size();
    }
    // The flood fills its own file, not its neighbours'.
    QVERIFY(sizes[1] > 4 * sizes[0]);
    const QStringList listed = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Standard output holds three lines, matching the three boards.
    QCOMPARE(listed.size(), 3);
}

void TestKrvctlSafety::secondRoundFindsALateBoard()
{
    // .2 answers at once, while the gateway at .3 is the one made late.
    QVERIFY(serve({zeltaBoard("127.0.0.2"), gatewayBoard("127.0.0.3")}));
    // The gateway answers the first discovery request 400 ms late: long after its port's listening has ended
    // (about 100 ms after the last answer), even on a loaded machine.
    const sim::Fault late{.kind = sim::Fault::Kind::Delay, .command = identify::kCommand, .count = 1, .delayMs = 400};
    // With count 1, only the first discovery request the gateway receives is delayed.
    board("127.0.0.3")->addFault(late);
    // Without a second round, it is missed...
    const KrvctlRun once = runKrvctl({"scan", "--json"});
    // A single round finds only .2.
    QCOMPARE(jsonLines(once.out).size(), 1);

    // The first scan used up the one-shot fault; clearing it and adding it again makes the next
    // run's first request late as well.
    board("127.0.0.3")->clearFaults();
    board("127.0.0.3")->addFault(late);
    const KrvctlRun twice = runKrvctl({"scan", "--rounds", "2", "--json"});

    QVERIFY2(twice.exitCode == 0, qPrintable(describe(twice)));
    QCOMPARE(jsonLines(twice.out).size(), 2);
    // The second round found the gateway.
    QVERIFY(!objectFor(jsonLines(twice.out), "ip", "127.0.0.3").isEmpty());
    // ...and with one, krvctl says that the first round missed it.
    QVERIFY2(twice.err.contains("127.0.0.3: answered only scan round 2"), qPrintable(twice.err));
}

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestKrvctlSafety)
#include "tst_krvctlsafety.moc"
