#include "comm/BoardLink.h"
#include "comm/KRVController.h"
#include "comm/UdpSocket.h"
#include "firmware/FirmwareImage.h"
#include "protocol/FlashPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "support/DeviceFixture.h"
#include "support/FirmwareFiles.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

const QString kNoResponse = "W||No Response from Device. Please try again";
const QString kFpgaSuccess = "I||SUCCESS: FPGA Programming Complete";
const QString kFpgaTooLong = "C||Sorry its taking too long!!!.  I think it is better to retry programming FPGA";
const QString kFpgaStillBusy = "C||FPGA Programming did not finish: the board still reports busy";
const quint32 kElsewhere = ipv4::parse("127.0.0.3");

QList<Fault> noFaults()
{
    return {};
}

// Once the second block is acknowledged, holds the driver for a moment before it sends the third: a
// duplicate of that acknowledgement is then surely waiting when the third block goes out.
void holdAfterSecondBlock(KRVController& controller)
{
    QObject::connect(
        &controller, &KRVController::progressValueChanged, &controller,
        [](int value) {
            if (value == 3) // 1 after the start, one more per acknowledged block
                QThread::msleep(50);
        },
        Qt::DirectConnection);
}

} // namespace

Q_DECLARE_METATYPE(QList<krv::sim::Fault>)

// Nothing counts as done that the board did not say: replies are taken only whole, only from the board's
// own address and only when they came after the request; every wait ends. Each case runs at the wire
// against a simulated board taught the fault, with a second board at 127.0.0.3 as "another host".
class TestReplyIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    void init() { FirmwareImage::instance().clear(); }
    void fpgaFinish_data();
    void fpgaFinish();
    void flashProgramming_data();
    void flashProgramming();
    void strayReplyAheadOfTheBoardsAnswer();
    void presenceCheckEndsUnderAFlood();
};

void TestReplyIntegrity::fpgaFinish_data()
{
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<int>("busyReplies");
    QTest::addColumn<QString>("outcome"); // the last box shown
    QTest::addColumn<bool>("programmed");
    QTest::addColumn<bool>("started"); // the board took the start: it is looked after at the end

    const auto cutFinish = [](int keep) {
        return QList<Fault>{{.kind = Fault::Kind::Truncate, .command = fpga::kFinishCommand, .keepBytes = keep}};
    };
    QTest::newRow("clean run") << noFaults() << 2 << kFpgaSuccess << true << true;
    // A busy status (256) cut short would read as 0, "done": it is no acknowledgement at all.
    QTest::newRow("busy cut to 10 bytes") << cutFinish(10) << -1 << kFpgaTooLong << false << true;
    QTest::newRow("busy cut to 11 bytes") << cutFinish(11) << -1 << kFpgaTooLong << false << true;
    QTest::newRow("busy for ever") << noFaults() << -1 << kFpgaStillBusy << false << true;
    // Each block acknowledged twice, then the third block goes unanswered: the second copy of the second
    // block's acknowledgement was already waiting when the third block went out, so it cannot answer it.
    QTest::newRow("duplicated acknowledgements, one unanswered")
        << QList<Fault>{{.kind = Fault::Kind::Duplicate, .command = fpga::kDataCommand},
                        {.kind = Fault::Kind::Drop, .command = fpga::kDataCommand, .skip = 2, .count = 1}}
        << 0 << kNoResponse << false << true;
    QTest::newRow("every answer from another host")
        << QList<Fault>{{.kind = Fault::Kind::FromElsewhere, .fromAddress = kElsewhere}} << 0 << kNoResponse
        << false << false;
}

void TestReplyIntegrity::fpgaFinish()
{
    QFETCH(QList<Fault>, faults);
    QFETCH(int, busyReplies);
    QFETCH(QString, outcome);
    QFETCH(bool, programmed);
    QFETCH(bool, started);

    // Ten minutes of busy replies and the 10 s time-outs take little real time.
    DeviceFixture fixture;
    fixture.alsoServe(zeltaBoard("127.0.0.3", 0xA410, BoardMode::BootLoader));
    BoardSetup setup = zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader);
    setup.fpgaBusyReplies = busyReplies;
    KRV_START_BOARD(fixture, setup, faults);
    const QString file = fixture.writeFile("fpga.bin", QByteArray(3000, '\x5A'));
    fixture.dialogs().answerNext(UserDialogs::Ok); // ready to program
    holdAfterSecondBlock(*fixture.controller());

    fixture.controller()->programFpga(0x5AC35AC3, file.toStdString());

    const QStringList shown = summaries(fixture.dialogs().messages());
    QVERIFY2(shown.size() >= 2, qPrintable(shown.join(u'/')));
    QCOMPARE(shown.last(), outcome);
    QCOMPARE(shown.contains(kFpgaSuccess), programmed);
    QCOMPARE(fixture.board()->fpgaProgrammedCount(), programmed ? 1 : 0);
    // Once the board took the start, success or not, it is looked after: the presence check follows.
    QCOMPARE(fixture.board()->receivedCount(identify::kCommand) >= 1, started);
}

void TestReplyIntegrity::flashProgramming_data()
{
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("programmed");

    const QString success = "I||SUCCESS: Firmware Programming Complete. Version: 346 dcode: 64";
    const QString power = "Q||WARNING:\nMake Sure Power is not interrupted during programming.\nDo you want to continue?";
    const QString reboot = "Q||Reboot now to launch the new firmware?";
    QTest::newRow("clean run") << noFaults() << QStringList{power, success, reboot} << true;
    // With no answer from the board itself, acknowledgements from another host change nothing.
    QTest::newRow("every answer from another host")
        << QList<Fault>{{.kind = Fault::Kind::FromElsewhere, .fromAddress = kElsewhere}}
        << QStringList{power, kNoResponse} << false;
    QTest::newRow("duplicated acknowledgements, one unanswered")
        << QList<Fault>{{.kind = Fault::Kind::Duplicate, .command = flash::kBlockCommand},
                        {.kind = Fault::Kind::Drop, .command = flash::kBlockCommand, .skip = 2, .count = 1}}
        << QStringList{power, kNoResponse} << false;
    QTest::newRow("acknowledgements cut short")
        << QList<Fault>{{.kind = Fault::Kind::Truncate, .command = flash::kBlockCommand, .keepBytes = 11}}
        << QStringList{power, kNoResponse} << false;
}

void TestReplyIntegrity::flashProgramming()
{
    QFETCH(QList<Fault>, faults);
    QFETCH(QStringList, shown);
    QFETCH(bool, programmed);

    DeviceFixture fixture;
    fixture.alsoServe(zeltaBoard("127.0.0.3", 0xA410, BoardMode::BootLoader));
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2", 0xA410, BoardMode::BootLoader), faults);
    const QByteArray file = zeltaImageFile(1028 + 1024, "A410", "0346");
    QVERIFY(fixture.controller()->loadFirmwareFile(fixture.writeFile("image.bin", file).toStdString()));
    fixture.dialogs().clear();
    fixture.dialogs().answerNext(UserDialogs::Ok);
    fixture.dialogs().answerNext(UserDialogs::Ok);
    fixture.dialogs().answerNext(UserDialogs::Cancel);
    holdAfterSecondBlock(*fixture.controller());

    fixture.controller()->programFlash();

    QCOMPARE(summaries(fixture.dialogs().messages()).mid(0, shown.size()), shown);
    const FirmwareImage& image = FirmwareImage::instance();
    const QByteArray expected(image.bytes().data(), image.length());
    QCOMPARE(fixture.board()->flashContents().startsWith(expected), programmed);
}

void TestReplyIntegrity::strayReplyAheadOfTheBoardsAnswer()
{
    // The board refuses the new address; another host's success reply arrives just before the refusal.
    DeviceFixture fixture;
    fixture.alsoServe(zeltaBoard("127.0.0.3"));
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"),
                    QList<Fault>{{.kind = Fault::Kind::ErrorReply, .command = ipassign::kCommand, .errorCode = 103},
                                 {.kind = Fault::Kind::Impostor, .command = ipassign::kCommand,
                                  .fromAddress = kElsewhere}});
    fixture.dialogs().answerNext(UserDialogs::Ok);

    fixture.controller()->setIpAddress("10.1.2.3");

    const QList<UserDialogs::Message>& messages = fixture.dialogs().messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages[1].kind, UserDialogs::Kind::Critical);
    QCOMPARE(messages[1].title, "ZELTA Error Detected");
    QVERIFY(messages[1].title != "Operation Success");
}

void TestReplyIntegrity::presenceCheckEndsUnderAFlood()
{
    // Another host floods the controller's port without pause. The check drains what waits before it asks,
    // and that drain is bounded: the check still ends, and finds the board.
    DeviceFixture fixture(1.0); // the check's real duration is what is measured
    KRV_START_BOARD(fixture, zeltaBoard("127.0.0.2"), noFaults());
    const quint16 target = fixture.controller()->link().localPort();
    std::atomic<bool> flooding{true};
    std::atomic<int> sent{0};
    QScopedPointer<QThread> flood(QThread::create([&] {
        UdpSocket elsewhere("127.0.0.9", 0);
        const QByteArray junk(40, '\x11');
        while (flooding) {
            if (elsewhere.sendTo(junk.constData(), int(junk.size()), target, "127.0.0.1"))
                ++sent;
            if (sent % 50 == 0)
                QThread::usleep(200);
        }
    }));
    flood->start();
    QTRY_VERIFY(sent > 1000);

    QElapsedTimer timer;
    timer.start();
    const bool present = fixture.controller()->checkPresence(1000).succeeded();
    const qint64 elapsed = timer.elapsed();
    flooding = false;
    flood->wait();

    QVERIFY(present);
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    QVERIFY(fixture.dialogs().messages().isEmpty());
}

QTEST_MAIN(TestReplyIntegrity)
#include "tst_replyintegrity.moc"
