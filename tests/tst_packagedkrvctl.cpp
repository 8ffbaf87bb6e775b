// krvctl.exe as the Windows zip carries it, unpacked into a fresh folder, against simulated boards on an
// adapter of the wine namespace: it finds them and programs one, with nothing but the zip's own DLLs beside
// it. scripts/windows-test.sh unpacks the zip and names the folder in KRV_PACKAGE_FOLDER.
//
// Each board sits on an adapter's own address (KRV_WINE_ADAPTERS): a ZELTA board in its boot loader on the
// first, a gateway on the second. Wine binds a socket for any other address, a second address of an adapter
// included, to 0.0.0.0, so a board there would answer from the adapter's first address, and the board link
// would rightly ignore it.

#include "firmware/FirmwareImage.h"
#include "protocol/FlashPacket.h"
#include "sim/BoardSimulator.h"
#include "support/FirmwareFiles.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::test;

namespace {

struct Run
{
    int exitCode = -1;
    QList<QJsonObject> objects; // one per line of standard output, when every line is one
    QString text;               // everything it printed, for failure messages
};

// The adapters of the namespace, first address each: the PC's addresses, and the boards'.
QStringList adapterAddresses()
{
    QStringList addresses;
    for (const QString& adapter : qEnvironmentVariable("KRV_WINE_ADAPTERS").split(u' ', Qt::SkipEmptyParts))
        addresses.append(adapter.section(u',', 0, 0).section(u'/', 0, 0));
    return addresses;
}

} // namespace

class TestPackagedKrvctl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanFindsTheBoards();
    void flashProgramsOne();

private:
    Run krvctl(const QStringList& arguments);

    QString m_program;
    QStringList m_adapters;
    QString m_zelta;
    QString m_gateway;
    QTemporaryDir m_dir;
    sim::BoardSimulator m_simulator;
};

void TestPackagedKrvctl::initTestCase()
{
    KRV_REQUIRE_ISOLATED_NETWORK();
    const QString folder = qEnvironmentVariable("KRV_PACKAGE_FOLDER");
    QVERIFY2(!folder.isEmpty(), "run through scripts/windows-test.sh, which names the unpacked zip's folder");
    m_program = QDir(folder).filePath(QStringLiteral("krvctl.exe"));
    QVERIFY2(QFileInfo::exists(m_program), qPrintable(m_program + QStringLiteral(" is not in the zip")));
    m_adapters = adapterAddresses();
    QVERIFY2(m_adapters.size() == 2, "run through scripts/in-wine-netns.sh with two KRV_WINE_ADAPTERS");
    m_zelta = m_adapters.at(0);
    m_gateway = m_adapters.at(1);
    m_simulator.addBoard(zeltaBoard(qPrintable(m_zelta), 0xA410, sim::BoardMode::BootLoader));
    m_simulator.addBoard(gatewayBoard(qPrintable(m_gateway)));
    KRV_START_SIMULATOR(m_simulator);
}

Run TestPackagedKrvctl::krvctl(const QStringList& arguments)
{
    QProcess process;
    // Only the zip's folder may supply DLLs: the test's own search path (Qt and mingw of the build) goes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), QStringLiteral("C:\\windows\\system32;C:\\windows"));
    environment.remove(QStringLiteral("WINEPATH"));
    process.setProcessEnvironment(environment);
    process.start(m_program, arguments);
    Run run;
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.text = QStringLiteral("krvctl.exe did not start or finish: ") + process.errorString();
        return run;
    }
    const QByteArray out = process.readAllStandardOutput();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.text = QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
                   .arg(run.exitCode)
                   .arg(QString::fromUtf8(out), QString::fromLocal8Bit(process.readAllStandardError()));
    for (const QByteArray& line : out.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            return run;
        run.objects.append(document.object());
    }
    return run;
}

// A scan through the adapters finds both boards, each in its mode, behind one of the PC's adapters (the
// simulator's broadcast socket hears every adapter's broadcast, so which one is the simulator's business). A
// krvctl that opened its sockets before starting Windows Sockets finds none (the socket layer refuses them, as
// Windows would).
void TestPackagedKrvctl::scanFindsTheBoards()
{
    const Run run = krvctl({"scan", "--json"});

    QVERIFY2(run.exitCode == 0, qPrintable(run.text));
    QStringList found;
    for (const QJsonObject& board : run.objects) {
        found.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(board.value("family").toString(), board.value("ip").toString(),
                              board.value("model").toString(), board.value("mode").toString()));
        QVERIFY2(m_adapters.contains(board.value("adapter").toString()), qPrintable(run.text));
    }
    found.sort();
    const QStringList expected{"meridianix " + m_gateway + " F932 FW", "zelta " + m_zelta + " A410 BL"};
    QVERIFY2(found == expected, qPrintable(found.join(u'\n') + u'\n' + run.text));
}

// The ZELTA board in its boot loader takes the image block by block and holds it afterwards; the gateway is
// left alone.
void TestPackagedKrvctl::flashProgramsOne()
{
    const QString file = writeFile(m_dir, QStringLiteral("zelta-3.50.bin"), zeltaImageFile(16 * 1024, "A410", "0350"));
    FirmwareImage image;
    QCOMPARE(image.readFile(file), FirmwareImage::ReadResult::Read);
    QVERIFY(image.identify(image::kZeltaTags));
    image.store();
    const QByteArray expected(image.bytes().data(), qsizetype(image.bytes().size()));

    const Run run = krvctl({"flash", QDir::toNativeSeparators(file), m_zelta, "--yes", "--json"});

    QVERIFY2(run.exitCode == 0 && run.objects.size() == 1, qPrintable(run.text));
    const QJsonObject result = run.objects.first();
    QCOMPARE(result.value("board").toString(), m_zelta);
    QVERIFY2(result.value("ok").toBool(), qPrintable(run.text));
    QVERIFY2(result.value("message").toString().startsWith("SUCCESS: Firmware Programming Complete"),
             qPrintable(run.text));
    const sim::SimulatedBoard& zelta = *m_simulator.boards().at(0);
    QCOMPARE(zelta.flashContents(), expected);
    QCOMPARE(zelta.receivedCount(flash::kEndCommand), 1);
    QVERIFY(m_simulator.boards().at(1)->flashContents().isEmpty());
}

QTEST_GUILESS_MAIN(TestPackagedKrvctl)
#include "tst_packagedkrvctl.moc"
