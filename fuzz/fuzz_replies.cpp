// Every reply the drivers parse, through the drivers themselves and real sockets on loopback: simulated board
// sockets on 127.0.0.2 (and a foreign host on 127.0.0.4) put the input's datagrams into the driver's socket
// before the operation starts, and the operation then reads them as its replies. The stepping clock makes every
// wait end after a fixed number of polls, so a run is quick and always ends the same way; each drain the driver
// makes takes exactly one waiting datagram.
//
// Input: | operation | options | datagram ... |, each datagram | flags (bit 0: from the foreign host) |
// length, 2 bytes LE | bytes |. Options: bit 0 set = the user declines every question; bits 1-3 pick the board
// model or the command variant, bits 4-5 the FPGA file (0, 512 or 600 bytes).
//
// Only loopback addresses are used, and nothing is broadcast; scripts/fuzz.sh runs it in a network namespace of
// its own all the same, where the boards' fixed ports are free.

#include "comm/UdpSocket.h"
#include "controllers/Discovery.h"
#include "controllers/GenericDevice.h"
#include "controllers/MERIDIANIX.h"
#include "controllers/ZELTA.h"
#include "firmware/ImageTransform.h"
#include "protocol/DeviceRecord.h"
#include "protocol/FpgaPacket.h"
#include "protocol/Ipv4.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

using namespace krv;

constexpr const char* kBoardIp = "127.0.0.2";
constexpr const char* kForeignIp = "127.0.0.4";
constexpr const char* kAdapterIp = "127.0.0.1";
constexpr int kMaxDatagrams = 64;        // a presence check after a restart polls 40 times
constexpr int kMaxDatagramLength = 1600; // past the largest receive area (1500)

const std::array<const char*, 8> kZeltaModels{"A410", "A414", "A566", "A554", "A463", "D201", "C150", "A667"};

enum Operation {
    ZeltaReadConfig,
    ZeltaSaveConfig,
    ZeltaSetIp,
    ZeltaProgramFlash,
    ZeltaProgramFpga,
    ZeltaSwitchToLoader,
    ZeltaReboot,
    ZeltaPresence,
    ZeltaEcatLoopback,
    GatewayReadNetwork,
    GatewayReadDevice,
    GatewayVerifyFlash,
    GatewayProgramFlash,
    GatewayWriteConfig,
    GatewaySetIp,
    GenericPresence,
    GatewayDiscovery,
    OperationCount
};

struct Fixture
{
    fuzz::SteppingClock clock;
    fuzz::AnsweringDialogs dialogs;
    std::unique_ptr<UdpSocket> zeltaBoard;   // 127.0.0.2:62095
    std::unique_ptr<UdpSocket> gatewayBoard; // 127.0.0.2:62100
    std::unique_ptr<UdpSocket> foreign;      // 127.0.0.4, any port
    QString zeltaImage;
    QString gatewayImage;
    std::array<QString, 3> fpgaFiles; // empty, one whole block (then a block of 0 bytes), a block and a part
};

Fixture* fixture = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_replies: %s\n", what);
    std::abort();
}

std::unique_ptr<UdpSocket> openSocket(const char* address, quint16 port)
{
    auto socket = std::make_unique<UdpSocket>(address, port);
    if (!socket->isOpen())
        fail("cannot bind a board socket: run inside a network namespace of its own (scripts/in-netns.sh)");
    return socket;
}

// A restored image payload with the two tags, as a file in stored form (160-byte header first).
QByteArray imageFile(const QByteArray& modelTag, const QByteArray& revision, const QByteArray& stampTag,
                     const QByteArray& stamp)
{
    QByteArray restored(1024, 'x');
    const QByteArray model = modelTag + revision + '\0';
    const QByteArray time = stampTag + stamp + '\0';
    restored.replace(0x40, model.size(), model);
    restored.replace(0x80, time.size(), time);
    image::storeBytes(std::span(reinterpret_cast<quint8*>(restored.data()), size_t(restored.size())));
    return QByteArray(160, '\xA5') + restored;
}

DeviceIdentity identity(const char* model)
{
    return DeviceIdentity{kBoardIp, "0242AC110002", model, kAdapterIp, "3.13"};
}

// The port of the driver's socket, learned from a datagram it sends to its board.
quint16 learnPort(KRVController& controller, UdpSocket& board)
{
    fuzz::dropWaiting(board);
    controller.link().send(QByteArrayLiteral("port?"));
    std::array<char, 16> probe{};
    UdpSocket::Endpoint sender;
    if (!board.waitForDatagram(1'000'000) || board.receiveFrom(probe.data(), int(probe.size()), &sender) <= 0)
        fail("the driver's datagram did not reach its board socket");
    return sender.port;
}

void deliver(const QList<fuzz::Datagram>& datagrams, UdpSocket& board, quint16 port)
{
    for (const fuzz::Datagram& datagram : datagrams) {
        UdpSocket& from = datagram.foreign ? *fixture->foreign : board;
        from.sendTo(datagram.bytes.constData(), int(datagram.bytes.size()), port, kAdapterIp);
    }
}

// Puts the datagrams in the driver's socket, then runs `operation` on it.
template<typename Driver, typename Operation>
void exchange(Driver& driver, UdpSocket& board, const QList<fuzz::Datagram>& datagrams, Operation operation)
{
    deliver(datagrams, board, learnPort(driver, board));
    operation(driver);
    fuzz::dropWaiting(board);
}

void checkRecord(const DeviceRecord& record)
{
    // Texts of fixed width whatever the reply held: "%X.%02X", twelve hex digits, "%04X".
    if (record.serialNumber.size() != 12 || record.fpga.size() != 4 || record.hardware.size() != 4 ||
        record.firmware.size() > 5 || record.bootLoader.size() > 5 || record.ipAddress.size() > 15)
        fail("a device record field is wider than its format allows");
}

void run(Operation operation, quint8 options, const QList<fuzz::Datagram>& datagrams)
{
    const char* model = kZeltaModels[size_t(options >> 1) % kZeltaModels.size()];
    UdpSocket& zeltaBoard = *fixture->zeltaBoard;
    UdpSocket& gatewayBoard = *fixture->gatewayBoard;
    switch (operation) {
    case ZeltaReadConfig: {
        ZELTA zelta(identity(model));
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.requestFirmwareConfig(); });
        break;
    }
    case ZeltaSaveConfig: {
        ZELTA zelta(identity(model));
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.saveConfigToFlash(); });
        break;
    }
    case ZeltaSetIp: {
        ZELTA zelta(identity(model));
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.setIpAddress("10.1.2.3"); });
        break;
    }
    case ZeltaProgramFlash: {
        ZELTA zelta(identity(model));
        if (!zelta.loadFirmwareFile(fixture->zeltaImage.toStdString()))
            fail("the ZELTA image does not load");
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.programFlash(); });
        break;
    }
    case ZeltaProgramFpga: {
        ZELTA zelta(identity(model));
        const std::array<quint32, 3> targets{fpga::kFastTarget, fpga::kSlowTarget, fpga::kSlowTargetSized};
        const quint32 target = targets[size_t(options >> 1) % targets.size()];
        exchange(zelta, zeltaBoard, datagrams, [target, options](ZELTA& d) {
            d.programFpga(target, fixture->fpgaFiles[size_t(options >> 4) % 3].toStdString());
        });
        break;
    }
    case ZeltaSwitchToLoader: {
        ZELTA zelta(identity(model));
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.switchToLoader(); });
        break;
    }
    case ZeltaReboot: {
        ZELTA zelta(identity(model));
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.rebootDevice(); });
        break;
    }
    case ZeltaPresence: {
        ZELTA zelta(identity(model));
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.checkPresence(3000); });
        break;
    }
    case ZeltaEcatLoopback: {
        ZELTA zelta(identity(model));
        exchange(zelta, zeltaBoard, datagrams, [](ZELTA& d) { d.enableEcatLoopback(ZELTA::kPort); });
        break;
    }
    case GatewayReadNetwork: {
        MERIDIANIX gateway(identity("F932"));
        exchange(gateway, gatewayBoard, datagrams, [](MERIDIANIX& d) { d.requestNetworkConfig(); });
        break;
    }
    case GatewayReadDevice: {
        MERIDIANIX gateway(identity("F932"));
        exchange(gateway, gatewayBoard, datagrams, [](MERIDIANIX& d) { d.requestFirmwareConfig(); });
        break;
    }
    case GatewayVerifyFlash:
    case GatewayProgramFlash: {
        MERIDIANIX gateway(identity("F932"));
        if (!gateway.loadFirmwareFile(fixture->gatewayImage.toStdString()))
            fail("the gateway image does not load");
        if (operation == GatewayVerifyFlash)
            exchange(gateway, gatewayBoard, datagrams, [](MERIDIANIX& d) { d.verifyFlash(); });
        else
            exchange(gateway, gatewayBoard, datagrams, [](MERIDIANIX& d) { d.programFlash(); });
        break;
    }
    case GatewayWriteConfig: {
        MERIDIANIX gateway(identity("F932"));
        const int variant = (options >> 1) % 3;
        exchange(gateway, gatewayBoard, datagrams, [variant](MERIDIANIX& d) {
            if (variant == 0)
                d.setIpMask(ipv4::fromOctets(255, 255, 255, 0));
            else if (variant == 1)
                d.setGateway(ipv4::fromOctets(10, 1, 2, 254));
            else
                d.writeFirmwareConfig({}, {true});
        });
        break;
    }
    case GatewaySetIp: {
        MERIDIANIX gateway(identity("F932"));
        exchange(gateway, gatewayBoard, datagrams, [](MERIDIANIX& d) { d.setIpAddress("10.1.2.3"); });
        break;
    }
    case GenericPresence: {
        GenericDevice generic(identity("B100"));
        exchange(generic, zeltaBoard, datagrams, [](GenericDevice& d) { d.checkPresence(5); });
        break;
    }
    case GatewayDiscovery: {
        // The scan's listening half on a socket of the adapter 127.0.0.1 (the broadcast half is not run).
        UdpSocket adapter(kAdapterIp, 0);
        deliver(datagrams, gatewayBoard, adapter.localPort());
        QList<DeviceRecord> records;
        listenForCountdown(adapter, kAdapterIp, MERIDIANIX::kPort, records);
        for (const DeviceRecord& record : records)
            checkRecord(record);
        break;
    }
    case OperationCount:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz::quietProcess();
    fixture = new Fixture;
    Clock::install(&fixture->clock);
    UserDialogs::install(&fixture->dialogs);
    fixture->zeltaBoard = openSocket(kBoardIp, ZELTA::kPort);
    fixture->gatewayBoard = openSocket(kBoardIp, MERIDIANIX::kPort);
    fixture->foreign = openSocket(kForeignIp, 0);
    fixture->zeltaImage =
        fuzz::scratchFile(QStringLiteral("zelta.bin"), imageFile("PIC32++A410", "3.50", "DCO_HP+A461", "Mar  5 2025"));
    fixture->gatewayImage = fuzz::scratchFile(QStringLiteral("gateway.bin"),
                                              imageFile("PIC32++F932", "0215", "DCO_HP+F932", "Jan  1 2026"));
    for (int i = 0; const int size : {0, 512, 600})
        fixture->fpgaFiles[size_t(i++)] =
            fuzz::scratchFile(QStringLiteral("fpga-%1.bin").arg(size), QByteArray(size, '\x5A'));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const auto operation = Operation(input.takeByte() % OperationCount);
    const quint8 options = input.takeByte();
    const QList<fuzz::Datagram> datagrams = fuzz::takeDatagrams(input, kMaxDatagrams, kMaxDatagramLength);
    fixture->dialogs.setAgree((options & 1) == 0);
    run(operation, options, datagrams);
    return 0;
}
