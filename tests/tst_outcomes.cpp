/*
 * Runs each controller operation once against a simulated board in its boot loader and checks the
 * Outcome it returns. Each data row names the board family, what its flash holds, faults to
 * inject, dialog answers to queue and the operation as a callable, plus the expected kind, board
 * refusal code, mode and image state. kindByFault builds the fixture and forces boot-loader mode.
 * If the row needs an image, it loads one through the controller and copies it into the simulated
 * flash. Only then does it add faults and queue answers before calling the operation.
 */
#include "comm/KRVController.h"
#include "firmware/FirmwareImage.h"
#include "protocol/BootLoaderPacket.h"
#include "protocol/FirmwareConfigPacket.h"
#include "protocol/FlashPacket.h"
#include "protocol/FpgaPacket.h"
#include "protocol/GatewayConfigPacket.h"
#include "protocol/IdentifyPacket.h"
#include "protocol/ReadFlashPacket.h"
#include "support/DeviceFixture.h"
#include "support/FirmwareFiles.h"
#include "support/NetworkSetup.h"
#include "support/SimulatedNetwork.h"

#include <QTest>

#include <functional>
#include <optional>

using namespace krv;
using namespace krv::sim;
using namespace krv::test;

namespace {

using Kind = Outcome::Kind;
using Mode = BoardState::Mode;
using Image = BoardState::Image;

// Chooses both the simulated board (zeltaBoard or gatewayBoard) and the image file format loaded
// for the Flash::Image and Flash::ImageChanged rows.
enum class Board { Zelta, Gateway };
// What the board holds before the operation: nothing, the loaded image, or the image with one word changed.
enum class Flash { Empty, Image, ImageChanged };

// One operation on the board's controller; the fixture for files it needs.
using Operation = std::function<Outcome(KRVController& board, DeviceFixture& fixture)>;

// Each wrapper adapts one controller call to the Operation signature so a row can carry it as
// data; wrappers that need no file ignore the fixture.
Outcome programFlash(KRVController& board, DeviceFixture&)
{
    return board.programFlash();
}

Outcome verifyFlash(KRVController& board, DeviceFixture&)
{
    return board.verifyFlash();
}

// Writes a 700-byte file of 0x11 bytes into the fixture's directory and passes its path as a
// std::string, so the FPGA rows need no flash image.
Outcome programFpga(KRVController& board, DeviceFixture& fixture)
{
    return board.programFpga(fpga::kFastTarget,
                             fixture.writeFile(QStringLiteral("fpga.bin"), QByteArray(700, '\x11')).toStdString());
}

// Builds a path inside the fixture's directory but never writes the file, so the controller gets a
// path that does not exist; the "no file" row expects BadInput.
Outcome programMissingFpgaFile(KRVController& board, DeviceFixture& fixture)
{
    return board.programFpga(fpga::kFastTarget, fixture.dir().filePath(QStringLiteral("missing.bin")).toStdString());
}

Outcome switchToLoader(KRVController& board, DeviceFixture&)
{
    return board.switchToLoader();
}

Outcome rebootDevice(KRVController& board, DeviceFixture&)
{
    return board.rebootDevice();
}

Outcome saveConfigToFlash(KRVController& board, DeviceFixture&)
{
    return board.saveConfigToFlash();
}

Outcome checkPresence(KRVController& board, DeviceFixture&)
{
    // The "presence: gone" row drops identify::kCommand and expects Mode::Missing, so this call
    // answers on the identify exchange.
    return board.checkPresence(1000);
}

Outcome writeZeltaConfig(KRVController& board, DeviceFixture&)
{
    return board.writeFirmwareConfig({1, 2, 3, 4, 5}, {true});
}

Outcome setIpMask(KRVController& board, DeviceFixture&)
{
    // The "mask: unanswered" row drops gwconfig::kSetAddressCommand and expects NoAnswer, which
    // ties this call to that command.
    return board.setIpMask(0x00FFFFFF);
}

Outcome writeGatewayMode(KRVController& board, DeviceFixture&)
{
    // Same call as writeZeltaConfig, but with an empty first argument; the gateway row refuses
    // gwconfig::kWriteDeviceCommand with 104.
    return board.writeFirmwareConfig({}, {true});
}

Outcome readNetworkConfig(KRVController& board, DeviceFixture&)
{
    return board.requestNetworkConfig();
}

Outcome readZeltaConfig(KRVController& board, DeviceFixture&)
{
    return board.requestFirmwareConfig();
}

Outcome loopback(KRVController& board, DeviceFixture&)
{
    return board.enableEcatLoopback(protocol::kBoardPort);
}

// errorCode is left at its default; with skip 1, as in the block rows, those rows expect
// Image::Partial, consistent with an earlier block getting through before the fault takes effect.
Fault drop(quint32 command, int skip = 0)
{
    return {.kind = Fault::Kind::Drop, .command = command, .skip = skip};
}

// Makes the board answer the given command with an error reply carrying code; the rows expect that
// code back unchanged in Outcome::boardCode.
Fault refuse(quint32 command, quint32 code, int skip = 0)
{
    return {.kind = Fault::Kind::ErrorReply, .command = command, .skip = skip, .errorCode = code};
}

} // namespace

// Each type stored in a QTest column must be registered as a metatype, the std::function alias
// Operation and the dialog-answer list included.
Q_DECLARE_METATYPE(Board)
Q_DECLARE_METATYPE(Flash)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Outcome::Kind)
Q_DECLARE_METATYPE(BoardState::Mode)
Q_DECLARE_METATYPE(BoardState::Image)
Q_DECLARE_METATYPE(QList<UserDialogs::Button>)

// Which outcome each driver family's operations return for what the board does, at the wire against a
// simulated board: the kind front ends act on, the board's code for a refusal, and the state the board was
// left in where the operation can tell.
class TestOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KRV_REQUIRE_ISOLATED_NETWORK(); }
    // The image is a process-wide singleton that row setup loads into; clearing it before every
    // row is what lets the Flash::Empty "no image" rows reach BadInput.
    void init() { FirmwareImage::instance().clear(); }
    void kindByFault_data();
    void kindByFault();
};

// Columns in order: board, flash, faults, answers, operation, then the expected kind, boardCode,
// mode after and image state after.
void TestOutcomes::kindByFault_data()
{
    QTest::addColumn<Board>("board");
    QTest::addColumn<Flash>("flash");
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<QList<UserDialogs::Button>>("answers");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Outcome::Kind>("kind");
    QTest::addColumn<int>("boardCode");
    QTest::addColumn<BoardState::Mode>("after");
    QTest::addColumn<BoardState::Image>("image");

    using B = UserDialogs::Button;
    const QList<Fault> none;
    const QList<B> ok{B::Ok, B::Ok, B::Cancel}; // power warning, success box, no reboot
    // Returns the QTestData reference so each row's values can be chained with <<.
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    // ZELTA, a board in its boot loader.
    row("ZELTA flash: done") << Board::Zelta << Flash::Image << none << ok << Operation(programFlash) << Kind::Done << 0
                             << Mode::BootLoader << Image::Complete;
    // A single Cancel stops at the first box, the power warning; the outcome cannot tell the
    // board's state, so mode and image stay Unknown.
    row("ZELTA flash: power warning declined")
        << Board::Zelta << Flash::Image << none << QList<B>{B::Cancel} << Operation(programFlash) << Kind::Declined << 0
        << Mode::Unknown << Image::Unknown;
    // With no image loaded, the full set of answers is still queued, yet the row expects BadInput.
    row("ZELTA flash: no image") << Board::Zelta << Flash::Empty << none << ok << Operation(programFlash)
                                 << Kind::BadInput << 0 << Mode::Unknown << Image::Unknown;
    // A refused start keeps the board's code 111; image is Unknown because no block went out.
    row("ZELTA flash: start refused") << Board::Zelta << Flash::Image << QList<Fault>{refuse(flash::kStartCommand, 111)}
                                      << ok << Operation(programFlash) << Kind::Refused << 111 << Mode::BootLoader
                                      << Image::Unknown;
    // Here the refusal hits a block after one is skipped, so the board is left with Image::Partial
    // and code 113.
    row("ZELTA flash: block refused") << Board::Zelta << Flash::Image
                                      << QList<Fault>{refuse(flash::kBlockCommand, 113, 1)} << ok
                                      << Operation(programFlash) << Kind::Refused << 113 << Mode::BootLoader
                                      << Image::Partial;
    row("ZELTA flash: block unanswered") << Board::Zelta << Flash::Image << QList<Fault>{drop(flash::kBlockCommand, 1)}
                                         << ok << Operation(programFlash) << Kind::NoAnswer << 0 << Mode::BootLoader
                                         << Image::Partial;
    // A Drop with no command given; with one Ok answer the board is reported Missing.
    row("ZELTA flash: board gone") << Board::Zelta << Flash::Image << QList<Fault>{Fault{.kind = Fault::Kind::Drop}}
                                   << QList<B>{B::Ok} << Operation(programFlash) << Kind::NoAnswer << 0 << Mode::Missing
                                   << Image::Unknown;
    // ZELTA rows expect verification to be Unsupported even with an image loaded.
    row("ZELTA verify: not offered") << Board::Zelta << Flash::Image << none << ok << Operation(verifyFlash)
                                     << Kind::Unsupported << 0 << Mode::Unknown << Image::Unknown;
    row("ZELTA FPGA: done") << Board::Zelta << Flash::Empty << none << QList<B>{B::Ok} << Operation(programFpga)
                            << Kind::Done << 0 << Mode::BootLoader << Image::Unknown;
    row("ZELTA FPGA: declined") << Board::Zelta << Flash::Empty << none << QList<B>{B::Cancel} << Operation(programFpga)
                                << Kind::Declined << 0 << Mode::Unknown << Image::Unknown;
    row("ZELTA FPGA: no file") << Board::Zelta << Flash::Empty << none << QList<B>{B::Ok}
                               << Operation(programMissingFpgaFile) << Kind::BadInput << 0 << Mode::Unknown
                               << Image::Unknown;
    row("ZELTA FPGA: block refused") << Board::Zelta << Flash::Empty << QList<Fault>{refuse(fpga::kDataCommand, 116)}
                                     << QList<B>{B::Ok} << Operation(programFpga) << Kind::Refused << 116
                                     << Mode::BootLoader << Image::Partial;
    // Unlike an unanswered flash block, which leaves mode BootLoader, an unanswered FPGA start
    // leaves mode Unknown.
    row("ZELTA FPGA: start unanswered") << Board::Zelta << Flash::Empty << QList<Fault>{drop(fpga::kStartCommand)}
                                        << QList<B>{B::Ok} << Operation(programFpga) << Kind::NoAnswer << 0
                                        << Mode::Unknown << Image::Unknown;
    row("ZELTA switch: declined") << Board::Zelta << Flash::Empty << none << QList<B>{B::Cancel}
                                  << Operation(switchToLoader) << Kind::Declined << 0 << Mode::Unknown
                                  << Image::Unknown;
    row("ZELTA switch: refused") << Board::Zelta << Flash::Empty
                                 << QList<Fault>{refuse(bootloader::kSwitchCommand, 110)} << QList<B>{B::Ok}
                                 << Operation(switchToLoader) << Kind::Refused << 110 << Mode::BootLoader
                                 << Image::Unknown;
    // Relies on restartDelayMs 0 set in kindByFault, so the board is back in its firmware at once
    // and the outcome reports Mode::Firmware.
    row("ZELTA reboot: done") << Board::Zelta << Flash::Empty << none << QList<B>{} << Operation(rebootDevice)
                              << Kind::Done << 0 << Mode::Firmware << Image::Unknown;
    row("ZELTA reboot: unanswered") << Board::Zelta << Flash::Empty << QList<Fault>{drop(bootloader::kRebootCommand)}
                                    << QList<B>{} << Operation(rebootDevice) << Kind::NoAnswer << 0 << Mode::Unknown
                                    << Image::Unknown;
    // A Done save still reports mode Unknown, so save outcomes do not report the board state.
    row("ZELTA save: done") << Board::Zelta << Flash::Empty << none << QList<B>{} << Operation(saveConfigToFlash)
                            << Kind::Done << 0 << Mode::Unknown << Image::Unknown;
    row("ZELTA save: refused") << Board::Zelta << Flash::Empty << QList<Fault>{refuse(fwconfig::kSaveCommand, 103)}
                               << QList<B>{} << Operation(saveConfigToFlash) << Kind::Refused << 103 << Mode::Unknown
                               << Image::Unknown;
    row("ZELTA save: unanswered") << Board::Zelta << Flash::Empty << QList<Fault>{drop(fwconfig::kSaveCommand)}
                                  << QList<B>{} << Operation(saveConfigToFlash) << Kind::NoAnswer << 0 << Mode::Unknown
                                  << Image::Unknown;
    // The row expects Done with no injected fault, for a write the row name says is confirmed by
    // reading it back.
    row("ZELTA configuration write: confirmed by a read")
        << Board::Zelta << Flash::Empty << none << QList<B>{} << Operation(writeZeltaConfig) << Kind::Done << 0
        << Mode::Unknown << Image::Unknown;
    row("ZELTA configuration read: silent")
        << Board::Zelta << Flash::Empty << QList<Fault>{drop(fwconfig::kReadCommand)} << QList<B>{}
        << Operation(readZeltaConfig) << Kind::NoAnswer << 0 << Mode::Unknown << Image::Unknown;
    row("ZELTA presence: answered") << Board::Zelta << Flash::Empty << none << QList<B>{} << Operation(checkPresence)
                                    << Kind::Done << 0 << Mode::BootLoader << Image::Unknown;
    row("ZELTA presence: gone") << Board::Zelta << Flash::Empty << QList<Fault>{drop(identify::kCommand)} << QList<B>{}
                                << Operation(checkPresence) << Kind::NoAnswer << 0 << Mode::Missing << Image::Unknown;
    // Refusal code 100 reaches boardCode from the loopback command as from any other.
    row("ZELTA loopback: refused") << Board::Zelta << Flash::Empty
                                   << QList<Fault>{refuse(bootloader::kLoopbackCommand, 100)} << QList<B>{}
                                   << Operation(loopback) << Kind::Refused << 100 << Mode::Unknown << Image::Unknown;

    // The gateway, in its boot loader: its flash download ends with a verification.
    row("gateway flash: done") << Board::Gateway << Flash::Image << none << ok << Operation(programFlash) << Kind::Done
                               << 0 << Mode::BootLoader << Image::Complete;
    row("gateway flash: block unanswered")
        << Board::Gateway << Flash::Image << QList<Fault>{drop(flash::kBlockCommand, 1)} << ok
        << Operation(programFlash) << Kind::NoAnswer << 0 << Mode::BootLoader << Image::Partial;
    // Flash::Image copies the loaded image into the simulated flash, so reading it back matches
    // and verify is Done.
    row("gateway verify: same") << Board::Gateway << Flash::Image << none << QList<B>{} << Operation(verifyFlash)
                                << Kind::Done << 0 << Mode::Unknown << Image::Unknown;
    row("gateway verify: differs, stopped there")
        << Board::Gateway << Flash::ImageChanged << none << QList<B>{B::No} << Operation(verifyFlash) << Kind::Differs
        << 0 << Mode::Unknown << Image::Unknown;
    row("gateway verify: differs, read to the end")
        << Board::Gateway << Flash::ImageChanged << none << QList<B>{B::Yes} << Operation(verifyFlash) << Kind::Differs
        << 0 << Mode::Unknown << Image::Unknown;
    row("gateway verify: read refused") << Board::Gateway << Flash::Image
                                        << QList<Fault>{refuse(readflash::kCommand, 112)} << QList<B>{}
                                        << Operation(verifyFlash) << Kind::Refused << 112 << Mode::Unknown
                                        << Image::Unknown;
    row("gateway verify: read unanswered")
        << Board::Gateway << Flash::Image << QList<Fault>{drop(readflash::kCommand)} << QList<B>{}
        << Operation(verifyFlash) << Kind::NoAnswer << 0 << Mode::Unknown << Image::Unknown;
    // A gateway verify with no image loaded is BadInput rather than Unsupported, unlike the ZELTA
    // verify row.
    row("gateway verify: no image") << Board::Gateway << Flash::Empty << none << QList<B>{} << Operation(verifyFlash)
                                    << Kind::BadInput << 0 << Mode::Unknown << Image::Unknown;
    // An Ok answer is queued, but the gateway row expects Unsupported for FPGA programming.
    row("gateway FPGA: not offered") << Board::Gateway << Flash::Empty << none << QList<B>{B::Ok}
                                     << Operation(programFpga) << Kind::Unsupported << 0 << Mode::Unknown
                                     << Image::Unknown;
    row("gateway mask: done") << Board::Gateway << Flash::Empty << none << QList<B>{} << Operation(setIpMask)
                              << Kind::Done << 0 << Mode::Unknown << Image::Unknown;
    row("gateway mask: unanswered") << Board::Gateway << Flash::Empty
                                    << QList<Fault>{drop(gwconfig::kSetAddressCommand)} << QList<B>{}
                                    << Operation(setIpMask) << Kind::NoAnswer << 0 << Mode::Unknown << Image::Unknown;
    row("gateway mode: refused") << Board::Gateway << Flash::Empty
                                 << QList<Fault>{refuse(gwconfig::kWriteDeviceCommand, 104)} << QList<B>{}
                                 << Operation(writeGatewayMode) << Kind::Refused << 104 << Mode::Unknown
                                 << Image::Unknown;
    row("gateway network read: done") << Board::Gateway << Flash::Empty << none << QList<B>{}
                                      << Operation(readNetworkConfig) << Kind::Done << 0 << Mode::Unknown
                                      << Image::Unknown;
    row("gateway network read: silent") << Board::Gateway << Flash::Empty
                                        << QList<Fault>{drop(gwconfig::kReadNetworkCommand)} << QList<B>{}
                                        << Operation(readNetworkConfig) << Kind::NoAnswer << 0 << Mode::Unknown
                                        << Image::Unknown;
    // Gateway save is Unsupported, where the ZELTA save rows send fwconfig::kSaveCommand.
    row("gateway save: not offered") << Board::Gateway << Flash::Empty << none << QList<B>{}
                                     << Operation(saveConfigToFlash) << Kind::Unsupported << 0 << Mode::Unknown
                                     << Image::Unknown;
}

void TestOutcomes::kindByFault()
{
    QFETCH(Board, board);
    QFETCH(Flash, flash);
    QFETCH(QList<Fault>, faults);
    QFETCH(QList<UserDialogs::Button>, answers);
    QFETCH(Operation, operation);
    QFETCH(Outcome::Kind, kind);
    QFETCH(int, boardCode);
    QFETCH(BoardState::Mode, after);
    QFETCH(BoardState::Image, image);

    DeviceFixture fixture;
    // Both families are built at the same address; the test relies only on the kind, not on the
    // per-family defaults for mode and restart delay, which the next two lines override.
    BoardSetup setup = board == Board::Zelta ? zeltaBoard("127.0.0.2") : gatewayBoard("127.0.0.2");
    setup.mode = BoardMode::BootLoader;
    setup.restartDelayMs = 0; // back at once after a restart: the restart waits' outcome is the point
    KRV_START_BOARD(fixture, setup, {});
    KRVController& controller = *fixture.controller();
    if (flash != Flash::Empty) {
        const QByteArray file =
            board == Board::Zelta ? zeltaImageFile(1028, "A410", "0346") : gatewayImageFile(2000, "0215");
        // Loading through the controller fills the FirmwareImage singleton, which the next lines
        // read from.
        QVERIFY(controller.loadFirmwareFile(fixture.writeFile(QStringLiteral("image.bin"), file).toStdString()));
        const FirmwareImage& image = FirmwareImage::instance();
        // Copies length() bytes from the image's buffer so the simulated flash holds exactly what
        // the controller would write.
        QByteArray held(image.bytes().data(), image.length());
        // XOR with 0x5A always changes the byte, since 0x5A is non-zero; for example 0x00 becomes
        // 0x5A and 0x5A becomes 0x00.
        if (flash == Flash::ImageChanged)
            held[40] = char(held[40] ^ 0x5A);
        fixture.board()->setFlashContents(held);
    }
    // Faults apply to what is sent from here on.
    for (const Fault& fault : std::as_const(faults))
        fixture.board()->addFault(fault);
    // Cleared after the load and faults so only this row's answers are queued, in the order the
    // operation asks.
    fixture.dialogs().clear();
    for (UserDialogs::Button answer : std::as_const(answers))
        fixture.dialogs().answerNext(answer);

    // The operation runs to completion here and its Outcome is checked field by field.
    const Outcome outcome = operation(controller, fixture);
    QCOMPARE(outcome.kind, kind);
    // Rows other than refusals expect 0.
    QCOMPARE(outcome.boardCode, boardCode);
    QCOMPARE(outcome.after.mode, after);
    // For example, the ZELTA "block refused" row expects mode BootLoader and image Partial, so the
    // firmware check below also requires a non-empty firmware string.
    QCOMPARE(outcome.after.image, image);
    // A board that answered says what it runs.
    QCOMPARE(outcome.after.firmware.isEmpty(), after != Mode::BootLoader && after != Mode::Firmware);
    // A failure says what it was in the words the user saw, or in a few of its own.
    QVERIFY(outcome.kind == Kind::Done || outcome.kind == Kind::Unsupported || outcome.kind == Kind::Unconfirmed ||
            !outcome.message.isEmpty());
}

// The tests create no widgets, so a core application without a GUI runs them.
QTEST_GUILESS_MAIN(TestOutcomes)
#include "tst_outcomes.moc"
