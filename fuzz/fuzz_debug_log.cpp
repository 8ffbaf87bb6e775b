// Debug log datagrams through the terminal's receiver (the core half of a Terminal window, no widgets): a real
// DebugTerminal runs its receive loop on a thread of its own against a simulated board socket on 127.0.0.2, and
// the input's datagrams reach it over loopback, from the board or from a foreign host (127.0.0.4). After them
// the board sends one numbered marker line; the receiver must show it within a few seconds, so a receiver that
// chokes on a datagram is a finding as well as any memory or undefined-behaviour fault.
//
// Input: datagrams, each | flags (bit 0: from the foreign host) | length, 2 bytes LE | bytes |.

#include "comm/UdpSocket.h"
#include "protocol/LogPacket.h"
#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"
#include "terminal/DebugTerminal.h"

#include <QThread>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using namespace krv;

constexpr const char* kBoardIp = "127.0.0.2";
constexpr const char* kForeignIp = "127.0.0.4";
constexpr const char* kTerminalIp = "127.0.0.1";
constexpr int kMaxDatagrams = 8;
constexpr int kMaxDatagramLength = 300; // past the 212 bytes a terminal reads
constexpr auto kMarkerTimeout = std::chrono::seconds(10);

struct Receiver
{
    // The terminal's 10 ms cycle runs in 10 us: many datagrams a second, still without a busy loop.
    ScaledClock clock{1000.0};
    std::unique_ptr<UdpSocket> board;
    std::unique_ptr<UdpSocket> foreign;
    quint16 terminalPort = 0;
    DebugTerminal* terminal = nullptr;
    QThread* thread = nullptr;

    std::mutex mutex;
    std::condition_variable shown;
    QString text; // what the terminal emitted since the last marker
};

Receiver* receiver = nullptr;
quint64 markerNumber = 0;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_debug_log: %s\n", what);
    std::abort();
}

std::unique_ptr<UdpSocket> openSocket(const char* address)
{
    auto socket = std::make_unique<UdpSocket>(address, 0);
    if (!socket->isOpen())
        fail("cannot bind a socket on loopback: run inside a network namespace of its own (scripts/in-netns.sh)");
    return socket;
}

void stopReceiver()
{
    receiver->terminal->stop();
    receiver->thread->requestInterruption();
    receiver->thread->wait();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    fuzz::quietProcess();
    receiver = new Receiver;
    Clock::install(&receiver->clock);
    receiver->board = openSocket(kBoardIp);
    receiver->foreign = openSocket(kForeignIp);

    receiver->terminal = new DebugTerminal;
    QObject::connect(
        receiver->terminal, &DebugTerminal::lineReceived, receiver->terminal,
        [](const QString& text) {
            const std::lock_guard lock(receiver->mutex);
            receiver->text += text;
            receiver->shown.notify_all();
        },
        Qt::DirectConnection);
    const quint16 boardPort = receiver->board->localPort();
    receiver->thread = QThread::create(
        [boardPort] { receiver->terminal->startClient(QString::fromLatin1(kBoardIp), int(boardPort)); });
    receiver->terminal->moveToThread(receiver->thread);
    receiver->thread->start();
    std::atexit(stopReceiver);

    // The terminal's first log request tells the board where to send.
    std::array<char, 64> request{};
    UdpSocket::Endpoint sender;
    if (!receiver->board->waitForDatagram(5'000'000) ||
        receiver->board->receiveFrom(request.data(), int(request.size()), &sender) <= 0)
        fail("the terminal sent no log request");
    receiver->terminalPort = sender.port;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    const QList<fuzz::Datagram> datagrams = fuzz::takeDatagrams(input, kMaxDatagrams, kMaxDatagramLength);
    fuzz::dropWaiting(*receiver->board); // the terminal's repeated log requests

    for (const fuzz::Datagram& datagram : datagrams) {
        UdpSocket& from = datagram.foreign ? *receiver->foreign : *receiver->board;
        from.sendTo(datagram.bytes.constData(), int(datagram.bytes.size()), receiver->terminalPort, kTerminalIp);
    }
    const QByteArray marker = "marker " + QByteArray::number(++markerNumber);
    const QByteArray line = '\n' + marker + '\n';
    receiver->board->sendTo(debuglog::datagram(line).constData(), int(debuglog::datagram(line).size()),
                            receiver->terminalPort, kTerminalIp);

    std::unique_lock lock(receiver->mutex);
    const QString expected = QString::fromLatin1(marker + '\n');
    if (!receiver->shown.wait_for(lock, kMarkerTimeout, [&] { return receiver->text.contains(expected); }))
        fail("the terminal did not show the marker line after the input's datagrams");
    receiver->text.clear();
    return 0;
}
