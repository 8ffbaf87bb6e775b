// krvctl run as a process against simulated boards on loopback: what it prints, what it exits with, and
// what the boards received and hold afterwards.

#include "firmware/FirmwareImage.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "sim/BoardSimulator.h"
#include "support/FirmwareFiles.h"
#include "support/KrvctlRun.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace krv;
using namespace krv::test;

namespace {

using Run = KrvctlRun;

// The bytes a board's flash must hold after programming `file`: the image as the drivers load it.
QByteArray loadedImage(const QString& file, const image::TagSet& tags)
{
    // Returns an empty array if the file cannot be read or does not identify under the given tags.
    // The fleetFlash check on that empty array fails the row before krvctl runs.
    FirmwareImage image;
    if (image.readFile(file) != FirmwareImage::ReadResult::Read || !image.identify(tags))
        return {};
    image.store();
    return QByteArray(image.bytes().data(), image.bytes().size());
}

// Datagrams other than discovery and presence requests: anything that would change a board.
int actingDatagrams(const sim::SimulatedBoard& board)
{
    // Counting everything except identify requests: three identify requests plus one reboot give 4
    // − 3 = 1.
    return board.receivedCount() - board.receivedCount(identify::kCommand);
}

// Failure text for the QVERIFY2 checks below.
QString message(const Run& run)
{
    return describe(run);
}

} // namespace

// Lets the outcomesNotWords faults column hold a list of faults.
Q_DECLARE_METATYPE(QList<krv::sim::Fault>)

class TestKrvctl : public QObject
{
    Q_OBJECT

private slots:
    // init and cleanup run around every data row, so each row gets a new simulator and repeats the
    // network check.
    void init();
    void cleanup();

    void scanJson_data();
    void scanJson();
    void fleetFlash_data();
    void fleetFlash();
    void usageErrors_data();
    void usageErrors();
    void missingYesSendsNothing_data();
    void missingYesSendsNothing();
    void setIpAll();
    void configRoundTrip_data();
    void configRoundTrip();
    void logForSeconds();
    void ctrlCStopsMidFlash();
    void outcomesNotWords_data();
    void outcomesNotWords();

private:
    sim::SimulatedBoard* serve(const QList<sim::BoardSetup>& boards);
    sim::SimulatedBoard* board(const char* address) const;
    QString zeltaImage(int size);

    // Recreated per row, so boards, faults and counters never carry over between rows.
    std::unique_ptr<sim::BoardSimulator> m_simulator;
    // One directory for the whole object; zeltaImage names files by size, so rows of equal size
    // rewrite the same file.
    QTemporaryDir m_dir;
};

void TestKrvctl::init()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    m_simulator = std::make_unique<sim::BoardSimulator>();
}

void TestKrvctl::cleanup()
{
    // Releases the simulator and its boards before the next row.
    m_simulator.reset();
}

// Adds every setup before starting the simulator. If start fails, it warns with the error and
// returns nullptr, which the callers' QVERIFY turns into a failure. On success it returns the
// front of boards(), which callers serving a single board use directly.
sim::SimulatedBoard* TestKrvctl::serve(const QList<sim::BoardSetup>& boards)
{
    for (const sim::BoardSetup& setup : boards)
        m_simulator->addBoard(setup);
    QString error;
    if (!m_simulator->start(&error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return m_simulator->boards().front().get();
}

sim::SimulatedBoard* TestKrvctl::board(const char* address) const
{
    for (const auto& simulated : m_simulator->boards()) {
        if (simulated->setup().address == address)
            return simulated.get();
    }
    return nullptr;
}

// The callers' notes put 512 bytes in a block: 40 × 1024 bytes gives 80 blocks and 400 × 1024
// gives 800.
QString TestKrvctl::zeltaImage(int size)
{
    // Revision 3.50: past the versions that draw the outdated-firmware warning on an A410.
    return writeFile(m_dir, QStringLiteral("zelta-%1.bin").arg(size), zeltaImageFile(size, "A410", "0350"));
}

// Each row checks the same three-board scan from a different board's JSON record.
void TestKrvctl::scanJson_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("mode");

    QTest::newRow("ZELTA in its firmware") << "127.0.0.2" << "zelta" << "A410" << "FW";
    QTest::newRow("gateway") << "127.0.0.3" << "meridianix" << "F932" << "FW";
    QTest::newRow("other board in its boot loader") << "127.0.0.4" << "generic" << "B100" << "BL";
}

void TestKrvctl::scanJson()
{
    QFETCH(QString, ip);
    QFETCH(QString, family);
    QFETCH(QString, model);
    QFETCH(QString, mode);
    // The model number 0xB100 is expected back as the text "B100".
    sim::BoardSetup generic = genericBoard("127.0.0.4", 0xB100);
    generic.mode = sim::BoardMode::BootLoader;
    const QList<sim::BoardSetup> boards{zeltaBoard("127.0.0.2"), gatewayBoard("127.0.0.3"), generic};
    QVERIFY(serve(boards));

    // With --json, each board is one JSON object on a line of standard output.
    const Run run = runKrvctl({"scan", "--json"});

    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> objects = jsonLines(run.out);
    QVERIFY2(objects.size() == 3, qPrintable(message(run)));
    const QJsonObject found = objectFor(objects, "ip", ip);
    QVERIFY2(!found.isEmpty(), qPrintable(message(run)));
    const sim::BoardSetup setup = board(qPrintable(ip))->setup();
    const QStringList keys{"adapter", "bootloader", "family", "firmware", "fpga", "ip", "mode", "model", "serial",
                           "subnet"};
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical and must match
    // exactly, with no extra key.
    QCOMPARE(found.keys(), keys);
    QCOMPARE(found.value("family").toString(), family);
    QCOMPARE(found.value("model").toString(), model);
    QCOMPARE(found.value("mode").toString(), mode);
    // Every board is found through the loopback adapter and reported on the same subnet.
    QCOMPARE(found.value("adapter").toString(), QString("127.0.0.1"));
    QCOMPARE(found.value("subnet").toString(), QString("same"));
    // The same version strings are expected for all three boards, whatever their family or mode.
    QCOMPARE(found.value("firmware").toString(), QString("7.02"));
    QCOMPARE(found.value("bootloader").toString(), QString("1.05"));
    QCOMPARE(found.value("fpga").toString(), QString("0123"));
    // The serial is derived from the board's setup through identityOf, not written as a literal.
    QCOMPARE(found.value("serial").toString(), QString::fromStdString(identityOf(setup).serialNumber));
}

void TestKrvctl::fleetFlash_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<int>("refusingBoard"); // index into .2 .3 .4 of the board that refuses its blocks, or -1
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("programmed");
    QTest::addColumn<QStringList>("failed");

    const QStringList all{"--board", "127.0.0.2", "--board", "127.0.0.3", "--board", "127.0.0.4"};
    // Boards named with --board, all three programmed and exit 0.
    QTest::newRow("three boards") << all << -1 << 0 << QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"}
                                  << QStringList{};
    // --all restricted by --mode BL selects the same three boards, which all start in the boot
    // loader.
    QTest::newRow("--all in the boot loader") << QStringList{"--all", "--mode", "BL"} << -1 << 0
                                              << QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"} << QStringList{};
    // Index 1 is 127.0.0.3. Its refusal makes the exit code 1 while the other two are still
    // programmed.
    QTest::newRow("one refuses its blocks") << all << 1 << 1 << QStringList{"127.0.0.2", "127.0.0.4"}
                                            << QStringList{"127.0.0.3"};
    QTest::newRow("one never answered") << QStringList{"127.0.0.2", "127.0.0.9"} << -1 << 1
                                        << QStringList{"127.0.0.2"} << QStringList{"127.0.0.9"};
}

void TestKrvctl::fleetFlash()
{
    QFETCH(QStringList, targets);
    QFETCH(int, refusingBoard);
    QFETCH(int, exitCode);
    QFETCH(QStringList, programmed);
    QFETCH(QStringList, failed);
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    QList<sim::BoardSetup> boards;
    for (const char* address : addresses)
        boards.append(zeltaBoard(address, 0xA410, sim::BoardMode::BootLoader));
    QVERIFY(serve(boards));
    // The fault is attached to an already running board, before krvctl starts.
    if (refusingBoard >= 0) {
        // Block 3 gets "checksum error" back; the blocks before it were taken.
        board(addresses[refusingBoard])
            ->addFault({.kind = sim::Fault::Kind::ErrorReply, .command = flash::kBlockCommand, .skip = 2,
                        .errorCode = 113});
    }
    const QString file = zeltaImage(40 * 1024); // 80 blocks
    // The expected bytes come from the same file through the same tags.
    const QByteArray expected = loadedImage(file, image::kZeltaTags);
    QVERIFY(!expected.isEmpty());

    const Run run = runKrvctl(QStringList{"flash", file, "--yes", "--json"} + targets);

    QVERIFY2(run.exitCode == exitCode, qPrintable(message(run)));
    const QList<QJsonObject> results = jsonLines(run.out);
    // Exactly one result line per target, whether it succeeded or failed.
    QCOMPARE(results.size(), programmed.size() + failed.size());
    for (const QString& address : programmed) {
        const QJsonObject result = objectFor(results, "board", address);
        QVERIFY2(result.value("ok").toBool(), qPrintable(message(run)));
        QCOMPARE(result.value("outcome").toString(), QString("done"));
        QCOMPARE(result.value("operation").toString(), QString("flash"));
        QVERIFY(result.value("message").toString().startsWith("SUCCESS: Firmware Programming Complete"));
        QVERIFY(result.value("elapsed_ms").toInteger() > 0);
        // Flash must equal the loaded image byte for byte, not the raw file.
        QCOMPARE(board(qPrintable(address))->flashContents(), expected);
    }
    for (const QString& address : failed) {
        const QJsonObject result = objectFor(results, "board", address);
        // Checking contains first stops a missing "ok" key from passing, since toBool() reads an
        // absent value as false.
        QVERIFY2(result.contains("ok") && !result.value("ok").toBool(), qPrintable(message(run)));
        QVERIFY(!result.value("message").toString().isEmpty());
        // A board that refused says so; one that never answered the scan is no answer.
        QCOMPARE(result.value("outcome").toString(),
                 QString::fromLatin1(board(qPrintable(address)) ? "refused" : "no-answer"));
        // Only a simulated board has flash to inspect. A refusal at block 3 must leave it empty
        // and never send the end command.
        if (sim::SimulatedBoard* refused = board(qPrintable(address))) {
            QVERIFY(refused->flashContents().isEmpty());
            QCOMPARE(refused->receivedCount(flash::kEndCommand), 0);
        }
    }
}

// Every row must stop with exit 2. Rows that need a scan to detect the error may still send
// identify requests, which actingDatagrams leaves out.
void TestKrvctl::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"frobnicate"};
    QTest::newRow("unknown option") << QStringList{"reboot", "--board", "127.0.0.2", "--force"};
    QTest::newRow("option of another command") << QStringList{"scan", "--jobs", "3"};
    QTest::newRow("flash without image") << QStringList{"flash"};
    QTest::newRow("address of three numbers") << QStringList{"reboot", "--board", "127.0.2"};
    QTest::newRow("address with junk") << QStringList{"reboot", "127.0.0.2x"};
    QTest::newRow("no targets") << QStringList{"reboot"};
    QTest::newRow("--board and --all") << QStringList{"reboot", "--all", "--board", "127.0.0.2"};
    QTest::newRow("jobs not a number") << QStringList{"reboot", "--all", "--jobs", "many"};
    QTest::newRow("mode not FW or BL") << QStringList{"reboot", "--all", "--mode", "XX"};
    QTest::newRow("no board matches") << QStringList{"reboot", "--all", "--model", "C150"};
    QTest::newRow("named board the scan misses") << QStringList{"reboot", "--board", "127.0.0.9"};
    QTest::newRow("unreadable image") << QStringList{"flash", "/nonexistent/image.bin", "127.0.0.2", "--yes"};
    QTest::newRow("flash to a gateway and a ZELTA board")
        << QStringList{"flash", "IMAGE", "127.0.0.2", "127.0.0.3", "--yes"};
    QTest::newRow("standalone on a gateway") << QStringList{"standalone", "127.0.0.3"};
    QTest::newRow("slow FPGA on a board without the slow path")
        << QStringList{"fpga", "FPGA", "127.0.0.3", "--slow", "--yes"};
    QTest::newRow("new address owned by this PC") << QStringList{"set-ip", "127.0.0.2", "127.0.0.1", "--yes"};
}

void TestKrvctl::usageErrors()
{
    QFETCH(QStringList, arguments);
    // A ZELTA board in its boot loader and a gateway, so the rows that mix families find both.
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader), gatewayBoard("127.0.0.3")}));
    // The anchors replace only an argument that is exactly IMAGE with the path of a real file.
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), zeltaImage(4096));
    arguments.replaceInStrings(QRegularExpression("^FPGA$"), writeFile(m_dir, "fpga.xsvf", QByteArray(3000, 'f')));

    const Run run = runKrvctl(arguments);

    // Usage errors exit with 2 and say why on standard error.
    QVERIFY2(run.exitCode == 2, qPrintable(message(run)));
    QVERIFY(!run.err.isEmpty());
    // No board, of either kind, may receive a datagram that acts on it.
    for (const auto& simulated : m_simulator->boards())
        QCOMPARE(actingDatagrams(*simulated), 0);
}

// Each command here would change a board; without --yes it must be refused.
void TestKrvctl::missingYesSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("flash") << QStringList{"flash", "IMAGE", "127.0.0.2"};
    QTest::newRow("flash with --reboot only") << QStringList{"flash", "IMAGE", "--all", "--reboot"};
    QTest::newRow("fpga") << QStringList{"fpga", "FPGA", "127.0.0.2"};
    QTest::newRow("loader") << QStringList{"loader", "--all"};
    QTest::newRow("set-ip") << QStringList{"set-ip", "127.0.0.2", "127.0.0.60"};
    QTest::newRow("set-ip --all") << QStringList{"set-ip", "--all", "127.0.0.60"};
    QTest::newRow("auto-ip") << QStringList{"auto-ip"};
}

void TestKrvctl::missingYesSendsNothing()
{
    QFETCH(QStringList, arguments);
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader)}));
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), zeltaImage(4096));
    arguments.replaceInStrings(QRegularExpression("^FPGA$"), writeFile(m_dir, "fpga.bin", QByteArray(3000, 'f')));

    const Run run = runKrvctl(arguments);

    QVERIFY2(run.exitCode == 2, qPrintable(message(run)));
    // Both phrases must appear in the refusal.
    QVERIFY2(run.err.contains("give --yes to confirm"), qPrintable(run.err));
    QVERIFY2(run.err.contains("nothing was sent"), qPrintable(run.err));
    // Checked before the scan: not even a discovery request went out.
    QCOMPARE(board("127.0.0.2")->receivedCount(), 0);
    // No set-address request reached the board, so assignedAddress is still 0, unlike setIpAll
    // where it becomes the parsed new address.
    QCOMPARE(board("127.0.0.2")->assignedAddress(), 0u);
}

void TestKrvctl::setIpAll()
{
    // Two ZELTA boards and a gateway, so the request reaches both families.
    QVERIFY(serve({zeltaBoard("127.0.0.2"), gatewayBoard("127.0.0.3"), zeltaBoard("127.0.0.4")}));

    const Run run = runKrvctl({"set-ip", "--all", "127.0.0.60", "--yes"});

    QVERIFY2(run.exitCode == 0, qPrintable(message(run)));
    const quint32 expected = ipv4::parse("127.0.0.60");
    // QTRY_COMPARE keeps the event loop running and re-checks for up to its default 5 s, because
    // boards take the address on their own time.
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        QTRY_COMPARE(board(address)->assignedAddress(), expected);
}

void TestKrvctl::configRoundTrip_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QString>("readBack"); // what `config --json` shows afterwards

    // Names match regardless of case, so "out_auxcpuled" reads back as OUT_AuxCPULED. The suffix L
    // in "12L" sets active_low along with pin 12.
    QTest::newRow("ZELTA pins and an option")
        << false << QStringList{"IN_EStop1=12L", "out_auxcpuled=33", "Enable J8 Step/Dir Channels=on"}
        << R"({"options":{"Enable J7 Step/Dir Channels":true,"Enable J8 Step/Dir Channels":true},)"
           R"("pins":{"IN_EStop1":{"active_low":true,"pin":12},"IN_EStop2":{"active_low":false,"pin":-1},)"
           R"("IN_KeyLock":{"active_low":false,"pin":12},"OUT_AuxCPULED":{"active_low":false,"pin":33},)"
           R"("OUT_AuxErrorLED":{"active_low":false,"pin":-1}}})";
    // Setting -1 clears the pin 12 that the test body gave IN_KeyLock. Tracing the starting
    // values: IN_EStop1's 0x8003 reads back as pin 3, active low; each 0xFFFF reads back as -1;
    // and options 0x01 read back as J7 on, J8 off.
    QTest::newRow("ZELTA pin taken away") << false << QStringList{"IN_KeyLock=-1"}
        << R"({"options":{"Enable J7 Step/Dir Channels":true,"Enable J8 Step/Dir Channels":false},)"
           R"("pins":{"IN_EStop1":{"active_low":true,"pin":3},"IN_EStop2":{"active_low":false,"pin":-1},)"
           R"("IN_KeyLock":{"active_low":false,"pin":-1},"OUT_AuxCPULED":{"active_low":false,"pin":-1},)"
           R"("OUT_AuxErrorLED":{"active_low":false,"pin":-1}}})";
    QTest::newRow("gateway mask, address and mode")
        << true << QStringList{"mask=255.255.0.0", "gateway=10.1.2.254", "Gateway Mode=on"}
        << R"({"Gateway Mode":true,"gateway":"10.1.2.254","mask":"255.255.0.0"})";
}

void TestKrvctl::configRoundTrip()
{
    QFETCH(bool, gateway);
    QFETCH(QStringList, assignments);
    QFETCH(QString, readBack);
    sim::SimulatedBoard* simulated = serve({gateway ? gatewayBoard("127.0.0.3") : zeltaBoard("127.0.0.3")});
    QVERIFY(simulated);
    // Both the board config and the gateway config get the same starting values whichever kind is
    // served. Each row's read-back shows only its own family's part.
    simulated->config().setPins({0x8003, 0xFFFF, 12, 0xFFFF, 0xFFFF});
    simulated->config().setOptions(0x01);
    simulated->gatewayConfig().setNetwork(ipv4::parse("255.255.255.0"), ipv4::parse("10.1.2.1"));

    // All assignments go in one run, and a separate run reads them back, so the values must
    // survive between processes.
    const Run written = runKrvctl(QStringList{"config", "127.0.0.3"} + assignments);
    QVERIFY2(written.exitCode == 0, qPrintable(message(written)));
    const Run read = runKrvctl({"config", "127.0.0.3", "--json"});

    QVERIFY2(read.exitCode == 0, qPrintable(message(read)));
    // The whole trimmed output is compared as text, so key order, spacing and values must all
    // match.
    QCOMPARE(QString::fromUtf8(read.out.trimmed()), readBack);
    // Counted for ZELTA rows only: the three assignments of the first row still give exactly one
    // save.
    if (!gateway)
        QCOMPARE(simulated->receivedCount(0x90E5), 1); // saved to flash once
}

void TestKrvctl::logForSeconds()
{
    sim::SimulatedBoard* simulated = serve({zeltaBoard("127.0.0.2")});
    QVERIFY(simulated);
    // Twenty lines a second, the rate the line-count bounds below rely on.
    simulated->log().setRate(20);
    simulated->log().generateLines(-1, 40);

    QElapsedTimer timer;
    timer.start();
    const Run run = runKrvctl({"log", "127.0.0.2", "--seconds", "2"}, 20000);
    const qint64 elapsed = timer.elapsed();

    QVERIFY2(run.exitCode == 0, qPrintable(message(run)));
    // At least the two seconds asked for; the upper bound leaves room for startup and the scan.
    QVERIFY2(elapsed >= 2000 && elapsed < 8000, qPrintable(QString::number(elapsed)));
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    // A stamped line matches, for example, "1.02.345:  text": numbers of 1–2, 1–2 and 1–5 digits,
    // two spaces after the colon, then a non-space.
    const QRegularExpression stamped("^\\d{1,2}\\.\\d{1,2}\\.\\d{1,5}:  \\S");
    int logLines = 0;
    for (const QString& line : lines) {
        if (line.startsWith(">>>"))
            continue; // the terminal's opening status line
        QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
        ++logLines;
    }
    // 20 lines a second for 2 s, give or take the start of the stream.
    QVERIFY2(logLines >= 20 && logLines <= 50, qPrintable(QString::number(logLines)));
}

void TestKrvctl::ctrlCStopsMidFlash()
{
    QVERIFY(serve({zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader),
                   zeltaBoard("127.0.0.3", 0xA410, sim::BoardMode::BootLoader)}));
    const QString file = zeltaImage(400 * 1024); // 800 blocks: 8 s at least

    QProcess process;
    process.start(QStringLiteral(KRVCTL_PATH), {"flash", file, "--all", "--yes", "--json"});
    QVERIFY(process.waitForStarted());
    // Waiting for 20 blocks on each board makes the interrupt land mid-flash on both.
    QVERIFY(board("127.0.0.2")->waitForReceived(20, 10000, flash::kBlockCommand));
    QVERIFY(board("127.0.0.3")->waitForReceived(20, 10000, flash::kBlockCommand));
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(10000));

    // Exit code 130 = 128 + 2, SIGINT's number, given by a normal exit, so krvctl handles the
    // signal and ends itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QList<QJsonObject> results = jsonLines(process.readAllStandardOutput());
    // Both boards still get a result line after the interrupt.
    QCOMPARE(results.size(), 2);
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        const QJsonObject result = objectFor(results, "board", QString::fromLatin1(address));
        QCOMPARE(result.value("ok").toBool(true), false);
        QCOMPARE(result.value("message").toString(), QString("left in the boot loader: program it again"));
        sim::SimulatedBoard* stopped = board(address);
        QCOMPARE(stopped->receivedCount(flash::kEndCommand), 0);
        QVERIFY(stopped->flashContents().isEmpty());
        // Fewer than 800 blocks arrived: the 800-block image was cut short.
        QVERIFY(stopped->receivedCount(flash::kBlockCommand) < 800);
        QCOMPARE(stopped->mode(), sim::BoardMode::BootLoader);
    }
    // Nothing goes out once the program has ended.
    const int blocks = board("127.0.0.2")->receivedCount(flash::kBlockCommand);
    // The block count read after exit must not grow during this 300 ms window.
    QTest::qWait(300);
    QCOMPARE(board("127.0.0.2")->receivedCount(flash::kBlockCommand), blocks);
}

// Checks the JSON outcome and the exit code rather than message wording, plus how many datagrams
// of one chosen command the board received.
void TestKrvctl::outcomesNotWords_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");        // standard input, for --interactive
    QTest::addColumn<QList<sim::Fault>>("faults"); // of the board at 127.0.0.2, in its boot loader
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<quint32>("counted"); // a command whose datagrams the board received...
    QTest::addColumn<int>("count");       // ...this many times

    // Drops only set-address datagrams, so identify traffic still works.
    const sim::Fault unanswered{.kind = sim::Fault::Kind::Drop, .command = ipassign::kCommand};
    // The board took the new address but its answer was lost: sent, not confirmed, and no board failure.
    QTest::newRow("set-ip unanswered") << QStringList{"set-ip", "127.0.0.2", "10.1.2.3", "--yes", "--json"}
                                       << QByteArray() << QList<sim::Fault>{unanswered} << 0 << "unconfirmed"
                                       << quint32(ipassign::kCommand) << 1;
    // The user said no: declined, exit 1, nothing sent.
    QTest::newRow("flash declined") << QStringList{"flash", "IMAGE", "127.0.0.2", "--interactive", "--json"}
                                    << QByteArray("n\n") << QList<sim::Fault>{} << 1 << "declined"
                                    << quint32(flash::kStartCommand) << 0;
    // With --interactive the answer comes from standard input; "n\n" declines before the request
    // goes out.
    QTest::newRow("set-ip declined") << QStringList{"set-ip", "127.0.0.2", "10.1.2.3", "--interactive", "--json"}
                                     << QByteArray("n\n") << QList<sim::Fault>{} << 1 << "declined"
                                     << quint32(ipassign::kCommand) << 0;
    // The reboot offer is answered by its identity: --reboot restarts the board, --yes alone does not.
    QTest::newRow("flash --reboot") << QStringList{"flash", "IMAGE", "127.0.0.2", "--yes", "--reboot", "--json"}
                                    << QByteArray() << QList<sim::Fault>{} << 0 << "done"
                                    << quint32(bootloader::kRebootCommand) << 1;
    // Without --reboot, the reboot command must not be sent even though --yes confirms the flash.
    QTest::newRow("flash --yes") << QStringList{"flash", "IMAGE", "127.0.0.2", "--yes", "--json"} << QByteArray()
                                 << QList<sim::Fault>{} << 0 << "done" << quint32(bootloader::kRebootCommand) << 0;
}

void TestKrvctl::outcomesNotWords()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QList<sim::Fault>, faults);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    QFETCH(quint32, counted);
    QFETCH(int, count);
    sim::BoardSetup setup = zeltaBoard("127.0.0.2", 0xA410, sim::BoardMode::BootLoader);
    setup.restartDelayMs = 0;
    sim::SimulatedBoard* target = serve({setup});
    QVERIFY(target);
    for (const sim::Fault& fault : std::as_const(faults))
        target->addFault(fault);
    // A plain substring replacement, unlike the anchored pattern in usageErrors; here only whole
    // IMAGE arguments occur.
    arguments.replaceInStrings(QStringLiteral("IMAGE"), zeltaImage(4 * 1024));

    const Run run = runKrvctl(arguments, 60000, input);

    QVERIFY2(run.exitCode == exitCode, qPrintable(message(run)));
    const QList<QJsonObject> results = jsonLines(run.out);
    QVERIFY2(results.size() == 1, qPrintable(message(run)));
    QCOMPARE(results[0].value("outcome").toString(), outcome);
    // "ok" is true exactly when the exit code is 0; an unconfirmed set-ip still counts as ok.
    QCOMPARE(results[0].value("ok").toBool(), exitCode == 0);
    if (outcome == u"declined")
        QVERIFY2(results[0].value("message").toString().contains("declined"), qPrintable(message(run)));
    // Gives late datagrams 100 ms to arrive before the count.
    QTest::qWait(100);
    QCOMPARE(target->receivedCount(counted), count);
}

QTEST_GUILESS_MAIN(TestKrvctl)
#include "tst_krvctl.moc"
