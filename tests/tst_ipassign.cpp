/*
 * Exercises the set-address path against simulated boards. A controller created from one board's
 * identity sends a single request to that board, while the per-family broadcast functions and
 * setIpOfAllDevices send broadcasts. Each test queues dialog answers in ScriptedDialogs, adds
 * boards and optional faults to a BoardSimulator, and starts it. It then calls the code under test
 * and compares three things: the returned Outcome kind, the summarized dialog messages, and what
 * each board received. verifyRequest is the shared check of a request's bytes.
 */
#include "comm/KRVController.h"
#include "controllers/CreateController.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/SetIpOfAllDevices.h"
#include "controllers/ZELTA.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "support/MessageSummary.h"
#include "support/NetworkSetup.h"
#include "support/ScriptedDialogs.h"
#include "support/SimulatedNetwork.h"

#include <QTest>

#include <functional>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

// Lets Fault and Outcome::Kind serve as QTest data-column types; the fault column wraps Fault in
// std::optional.
Q_DECLARE_METATYPE(krv::sim::Fault)
Q_DECLARE_METATYPE(krv::Outcome::Kind)

namespace {

// Expected summaries use the "kind|title|text" form that summaries() produces; this one and
// kNoAdapter have an empty title.
const QString kAreYouSure = "Q||Are you sure you want to change IP address?";
const QString kNoAdapter = "C||ERROR: Network Adapter could not be found";

QString refused(const char* text)
{
    return QStringLiteral("C||\"%1\" is not an IP address a device can take.\nNothing was sent.")
        .arg(QLatin1StringView(text));
}

// Checks a set-address request as it left the program.
void verifyRequest(const ReceivedDatagram& datagram, const char* newAddress)
{
    // A request is exactly 32 bytes: header fields read through PacketView, the new address at
    // offset 12, and zeros from offset 16 to the end.
    QCOMPARE(datagram.bytes.size(), 32);
    const protocol::PacketView request(datagram.bytes);
    QCOMPARE(request.magic(), protocol::kPacketMagic);
    QCOMPARE(request.code(), 0x90CCu);
    QCOMPARE(request.word(8), 0xFFAACC55u);
    // The field is compared with ipv4::parse of the expected text, so only the parsed value
    // matters, not how it was spelled.
    QCOMPARE(request.networkWord(12), ipv4::parse(newAddress));
    QCOMPARE(request.bytes(16, 16), QByteArray(16, '\0'));
}

} // namespace

class TestIpAssign : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test function, so no test here starts without the macro's check.
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }

    void setIpAddress_data();
    void setIpAddress();
    void broadcastsReachTheirFamily_data();
    void broadcastsReachTheirFamily();
    void broadcastsRefuseAnAddressNoBoardMayTake();
    void broadcastWithoutAdapter();
};

// Every row is added twice, once for a ZELTA board and once for a gateway. An empty sentAddress
// means the board must receive nothing at all.
void TestIpAssign::setIpAddress_data()
{
    QTest::addColumn<bool>("gateway");
    QTest::addColumn<QString>("newIp");
    QTest::addColumn<UserDialogs::Button>("answer");
    QTest::addColumn<std::optional<Fault>>("fault");
    QTest::addColumn<Outcome::Kind>("result");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("sentAddress"); // empty: nothing sent

    const auto none = std::optional<Fault>{};
    const auto ok = UserDialogs::Ok;
    // The gateway takes its address the same way, on its own port, and names itself in the error box.
    for (const bool gateway : {false, true}) {
        // The prefix keeps row names unique across the two passes, for example "gateway: declined"
        // and "ZELTA: declined".
        const QString board = gateway ? QStringLiteral("gateway: ") : QStringLiteral("ZELTA: ");
        // Each row starts with the gateway flag, so the rows below supply the remaining six
        // columns in order.
        auto newRow = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(board + QLatin1StringView(name))) << gateway;
        };
        const QString errorTitle =
            gateway ? QStringLiteral("MERIDIANIX Error Detected") : QStringLiteral("ZELTA Error Detected");
        // setIpAddress puts both board kinds at 127.0.0.2. The same text therefore ends Unchanged,
        // with no question shown and nothing sent.
        newRow("current address") << "127.0.0.2" << ok << none << Outcome::Kind::Unchanged << QStringList{} << QString();
        // Only the text is compared: another spelling of the same address is a change to be confirmed.
        newRow("current address, other spelling")
            << "127.0.0.02" << ok << none << Outcome::Kind::Done
            << QStringList{kAreYouSure,
                           "I|Operation Success|Please Cycle Power on the unit for new IP Address to take effect"}
            << "127.0.0.2";
        // Cancel to the question gives Declined; only the question is shown and the board receives
        // nothing.
        newRow("declined") << "10.1.2.3" << UserDialogs::Cancel << none << Outcome::Kind::Declined << QStringList{kAreYouSure} << QString();
        newRow("acknowledged")
            << "10.1.2.3" << ok << none << Outcome::Kind::Done
            << QStringList{kAreYouSure,
                           "I|Operation Success|Please Cycle Power on the unit for new IP Address to take effect"}
            << "10.1.2.3";
        // The board answers with error code 103. The request did go out once, but the outcome is
        // Refused and the error box carries the family's title.
        newRow("refused") << "10.1.2.3" << ok
                          << std::optional<Fault>{Fault{.kind = Fault::Kind::ErrorReply, .errorCode = 103}} << Outcome::Kind::Refused
                          << QStringList{kAreYouSure, "C|" + errorTitle + "|Error: Command Failed"} << "10.1.2.3";
        // The Drop fault leaves the request unanswered. The board still counts one received
        // datagram, and the outcome is Unconfirmed rather than a failure.
        newRow("unanswered") << "10.1.2.3" << ok << std::optional<Fault>{Fault{.kind = Fault::Kind::Drop}} << Outcome::Kind::Unconfirmed
                             << QStringList{kAreYouSure,
                                            "I||New IP Address Message Sent.\n\nPlease Cycle Power on the unit"}
                             << "10.1.2.3";
        // Text the address parser cannot read would go out as 255.255.255.255; neither that nor 0.0.0.0 is sent.
        newRow("unreadable") << "10.1.2.300" << ok << none << Outcome::Kind::BadInput << QStringList{refused("10.1.2.300")} << QString();
        // Also refused: the all-ones text must not go out, even when typed deliberately.
        newRow("broadcast address") << "255.255.255.255" << ok << none << Outcome::Kind::BadInput << QStringList{refused("255.255.255.255")}
                                    << QString();
        newRow("no address") << "0.0.0.0" << ok << none << Outcome::Kind::BadInput << QStringList{refused("0.0.0.0")} << QString();
    }
}

void TestIpAssign::setIpAddress()
{
    QFETCH(bool, gateway);
    QFETCH(QString, newIp);
    QFETCH(UserDialogs::Button, answer);
    QFETCH(std::optional<Fault>, fault);
    QFETCH(Outcome::Kind, result);
    QFETCH(QStringList, shown);
    QFETCH(QString, sentAddress);

    ScriptedDialogs dialogs;
    // Only rows that actually ask the question consume this answer.
    dialogs.answerNext(answer);
    BoardSimulator simulator;
    // Both kinds use the same address so the "current address" rows match either board.
    SimulatedBoard* board = simulator.addBoard(gateway ? gatewayBoard("127.0.0.2") : zeltaBoard("127.0.0.2"));
    // Faults are attached before the simulator starts, so the very first request meets them.
    if (fault)
        board->addFault(*fault);
    KRV_START_SIMULATOR(simulator);

    // Building the controller from the board's own identity lets one test body drive either
    // family.
    const auto controller = createController(identityOf(board->setup()));
    QCOMPARE(controller->setIpAddress(newIp.toStdString()).kind, result);
    QCOMPARE(summaries(dialogs.messages()), shown);
    // Waits up to 100 ms for a first datagram and requires that none arrives; the return skips the
    // request checks.
    if (sentAddress.isEmpty()) {
        QVERIFY(!board->waitForReceived(1, 100));
        return;
    }
    // Exactly one datagram: the controller must not repeat the request, even in the unanswered
    // row.
    QCOMPARE(board->receivedCount(), 1);
    const ReceivedDatagram request = board->received()[0];
    // A controller for a single board sends to that board's address, never as a broadcast.
    QVERIFY(!request.broadcast);
    verifyRequest(request, sentAddress.toLatin1().constData());
}

// Each row pairs a broadcast callable with the datagrams each ZELTA board and each gateway should
// get. Two per board comes from the two adapters set up in the test, and zero marks a family the
// call must not reach.
void TestIpAssign::broadcastsReachTheirFamily_data()
{
    QTest::addColumn<std::function<Outcome(const std::string&)>>("broadcast");
    QTest::addColumn<int>("perZeltaBoard");
    QTest::addColumn<int>("perGateway");

    // The static member is wrapped in a lambda so it fits the std::function column;
    // setIpOfAllDevices converts directly.
    QTest::newRow("ZELTA boards") << std::function<Outcome(const std::string&)>([](const std::string& ip) { return ZELTA::broadcastIpAddress(ip); }) << 2 << 0;
    QTest::newRow("gateways") << std::function<Outcome(const std::string&)>([](const std::string& ip) { return MERIDIANIX::broadcastIpAddress(ip); }) << 0 << 2;
    QTest::newRow("all devices") << std::function<Outcome(const std::string&)>(setIpOfAllDevices) << 2 << 2;
}

void TestIpAssign::broadcastsReachTheirFamily()
{
    QFETCH(std::function<Outcome(const std::string&)>, broadcast);
    QFETCH(int, perZeltaBoard);
    QFETCH(int, perGateway);

    // Two adapters: each board hears one broadcast through each, the last adapter's first.
    QCOMPARE(addVethAdapter("pc1", "10.9.0.1/24"), QString());
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    QList<SimulatedBoard*> zeltas{simulator.addBoard(zeltaBoard("127.0.0.2")),
                                  simulator.addBoard(zeltaBoard("127.0.0.3"))};
    SimulatedBoard* gateway = simulator.addBoard(gatewayBoard("127.0.0.4"));
    KRV_START_SIMULATOR(simulator);

    // Every board in the family receives the request, yet the result is Unconfirmed.
    QCOMPARE(broadcast("10.9.0.50").kind, Outcome::Kind::Unconfirmed); // sent; no board answers a broadcast
    QVERIFY(dialogs.messages().isEmpty()); // nothing is shown, and no board's answer is read

    QList<SimulatedBoard*> boards = zeltas;
    boards.append(gateway);
    for (SimulatedBoard* board : boards) {
        // The expected count follows the board's family: two if its family is reached, otherwise
        // zero.
        const int expected = board == gateway ? perGateway : perZeltaBoard;
        // Waiting for one more than expected makes the wait run its full timeout, so an extra
        // datagram would show up in the size check. The return value is ignored, and the shorter
        // wait applies when none is expected.
        board->waitForReceived(expected + 1, expected > 0 ? 200 : 50);
        const QList<ReceivedDatagram> received = board->received();
        QCOMPARE(received.size(), expected);
        for (int i = 0; i < expected; ++i) {
            QVERIFY(received[i].broadcast);
            verifyRequest(received[i], "10.9.0.50");
            QCOMPARE(received[i].senderAddress, ipv4::parse(i == 0 ? "10.9.0.1" : "127.0.0.1"));
        }
        // A board that heard the broadcast must now hold the new address.
        if (expected > 0)
            QCOMPARE(board->assignedAddress(), ipv4::parse("10.9.0.50"));
    }
    // Removes the veth adapter added at the start; as with addVethAdapter, an empty returned
    // string is what the test requires.
    QCOMPARE(runIp({"link", "del", "pc1"}), QString());
}

void TestIpAssign::broadcastsRefuseAnAddressNoBoardMayTake()
{
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    SimulatedBoard* zelta = simulator.addBoard(zeltaBoard("127.0.0.2"));
    SimulatedBoard* gateway = simulator.addBoard(gatewayBoard("127.0.0.3"));
    KRV_START_SIMULATOR(simulator);

    // Reported once, not once per board family.
    QCOMPARE(setIpOfAllDevices("10.1.2.x").kind, Outcome::Kind::BadInput);
    // setIpOfAllDevices covers two families but shows a single refusal.
    QCOMPARE(summaries(dialogs.messages()), QStringList{refused("10.1.2.x")});
    // Cleared so the next comparison sees only the two calls that follow.
    dialogs.clear();
    QCOMPARE(ZELTA::broadcastIpAddress("nonsense").kind, Outcome::Kind::BadInput);
    // The gateway broadcast refuses the all-ones address just as the unicast path does.
    QCOMPARE(MERIDIANIX::broadcastIpAddress("255.255.255.255").kind, Outcome::Kind::BadInput);
    QCOMPARE(summaries(dialogs.messages()), (QStringList{refused("nonsense"), refused("255.255.255.255")}));
    // The ZELTA board's 100 ms wait also covers the gateway, which is then checked without a wait
    // of its own.
    QVERIFY(!zelta->waitForReceived(1, 100));
    QCOMPARE(gateway->receivedCount(), 0);
}

void TestIpAssign::broadcastWithoutAdapter()
{
    ScriptedDialogs dialogs;
    BoardSimulator simulator;
    SimulatedBoard* board = simulator.addBoard(zeltaBoard("127.0.0.2"));
    KRV_START_SIMULATOR(simulator);
    // Removing loopback's address leaves the simulated boards reachable by no adapter.
    QCOMPARE(runIp({"addr", "del", "127.0.0.1/8", "dev", "lo"}), QString());
    const Outcome zelta = ZELTA::broadcastIpAddress("10.1.2.3");
    const Outcome all = setIpOfAllDevices("10.1.2.3");
    // Restored before any check, so a failing comparison below cannot leave loopback without its
    // address for later tests.
    runIp({"addr", "add", "127.0.0.1/8", "dev", "lo"});
    // Nothing went out: no adapter is a failure, not a broadcast sent without answer.
    QCOMPARE(zelta.kind, Outcome::Kind::BadInput);
    // Between them, these two calls yield the three messages compared next: one from the ZELTA
    // call and one per family from setIpOfAllDevices.
    QCOMPARE(all.kind, Outcome::Kind::BadInput);
    // Each broadcast reports the missing adapter itself.
    QCOMPARE(summaries(dialogs.messages()), (QStringList{kNoAdapter, kNoAdapter, kNoAdapter}));
    // The board that was already running received nothing from either call.
    QCOMPARE(board->receivedCount(), 0);
}

// A core application with an event loop but no GUI drives the tests.
QTEST_GUILESS_MAIN(TestIpAssign)
#include "tst_ipassign.moc"
