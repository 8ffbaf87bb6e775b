// The FPGA target codes the boot loader panel chooses by hardware model, pinned at the wire: a file is chosen,
// the download runs against a simulated board in its boot loader, and the start command's target and size
// fields are compared with bytes written out by hand.

#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "comm/OperationRunner.h"
#include "panels/BootLoaderPanel.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

} // namespace

class TestGoldenPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void fpgaTargetByModel_data();
    void fpgaTargetByModel();
};

void TestGoldenPanel::fpgaTargetByModel_data()
{
    QTest::addColumn<quint16>("model");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("startFields"); // target code and size field, as sent

    // A file of 600 bytes: 58 02 00 00 where the size is sent.
    const QByteArray fast = hex("C3 5A C3 5A | 58 02 00 00");
    const QByteArray slow = hex("23 01 D1 5A | 00 00 00 00");
    const QByteArray slowSized = hex("86 07 39 00 | 58 02 00 00");
    for (quint16 model : {0xA410, 0xA411, 0xA412, 0xA414}) {
        QTest::addRow("%X slow", model) << model << "fpgaSlowProgButton" << slow;
        QTest::addRow("%X fast", model) << model << "fpgaFastProgButton" << fast;
    }
    QTest::newRow("A462 slow") << quint16(0xA462) << "fpgaSlowProgButton" << slowSized;
    QTest::newRow("A462 fast") << quint16(0xA462) << "fpgaFastProgButton" << fast;
    QTest::newRow("C150 fast") << quint16(0xC150) << "fpgaFastProgButton" << fast;
}

void TestGoldenPanel::fpgaTargetByModel()
{
    QFETCH(quint16, model);
    QFETCH(QString, button);
    QFETCH(QByteArray, startFields);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, QStringLiteral("fpga.bin"), QByteArray(600, 'g'));
    ScriptedDialogs dialogs;
    dialogs.chooseFileNext(path);
    dialogs.answerNext(UserDialogs::Ok); // ready to program

    BoardSimulator simulator;
    // The A462 is no ZELTA model: the program drives it as a generic board, on the same port.
    const BoardSetup setup =
        model == 0xA462 ? genericBoard("127.0.0.2", model) : zeltaBoard("127.0.0.2", model, BoardMode::BootLoader);
    SimulatedBoard* board = simulator.addBoard(setup);
    board->setMode(BoardMode::BootLoader);
    KRV_START_SIMULATOR(simulator);
    const auto controller = createController(identityOf(setup));

    OperationRunner runner;
    BootLoaderPanel panel(runner);
    panel.setController(controller.get());
    panel.setFirmwareOpEnabled(true);
    auto* pushButton = panel.findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    QVERIFY(pushButton->isEnabled());
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QVERIFY(runner.waitUntilIdle(20000));

    QTRY_COMPARE(board->fpgaProgrammedCount(), 1);
    QTRY_COMPARE(summaries(dialogs.messages()).value(1), "I||SUCCESS: FPGA Programming Complete");
    const QList<ReceivedDatagram> received = board->received();
    QVERIFY(!received.isEmpty());
    const QByteArray expected = hex("BB 21 43 AA | AE 90 00 00") + startFields + QByteArray(16, '\0');
    QCOMPARE(QString::fromLatin1(received[0].bytes.toHex(' ')), QString::fromLatin1(expected.toHex(' ')));
}

QTEST_MAIN(TestGoldenPanel)
#include "tst_goldenpanel.moc"
