#include "terminal/DebugTerminal.h"

#include "comm/KRVController.h"
#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "protocol/LogPacket.h"
#include "seams/Clock.h"

#include <QThread>
#include <QTime>

#include <array>

namespace krv {

namespace {

constexpr int kCyclePauseMs = 10;
constexpr int kPausedPollMs = 2;
constexpr int kCyclesPerRequest = 100; // the request goes out again about once a second
constexpr int kForeignDropsPerCycle = 64;

} // namespace

DebugTerminal::DebugTerminal(QObject* parent) : QObject(parent) {}

DebugTerminal::~DebugTerminal() = default;

QByteArray DebugTerminal::timeStamp(const QTime& utc)
{
    return QByteArray::number(utc.hour()) + '.' + QByteArray::number(utc.minute()) + '.' +
           QByteArray::number(utc.second() * 1000 + utc.msec()) + ":  ";
}

void DebugTerminal::startClient(QString ipAddr, int port)
{
    stopRequested = false;
    atLineStart = true;

    if (socket) {
        socket->close();
        socket.reset();
    }
    socket = std::make_unique<UdpSocket>("0.0.0.0", 0);
    if (!socket->isOpen()) {
        emitStatus(QStringLiteral("Socket bind failed with error %1").arg(socketLastError()));
        return;
    }
    emitStatus(QStringLiteral(">>>>>>>>>>>> Starting Debug Terminal: Remote %1:%2 (Local %3) <<<<<<<<<<<<")
                   .arg(ipAddr)
                   .arg(port)
                   .arg(socket->localPort()));
    runLoop(ipAddr.toStdString(), port);
}

void DebugTerminal::runLoop(const std::string& address, int port)
{
    const QByteArray logRequest = debuglog::request();
    // A value no UDP port can have would be cut down to some other board's port: such a request is not sent.
    const bool portValid = port > 0 && port <= 0xFFFF;
    const quint32 boardAddress = ipv4::parse(address);
    std::array<char, debuglog::kReceiveSize> buffer{};
    int cycle = 0;
    bool failureReported = false;
    while (!stopping()) {
        while (paused) {
            if (stopping())
                return;
            Clock::instance().sleepMs(kPausedPollMs);
        }
        if (cycle % kCyclesPerRequest == 0) {
            if (portValid)
                socket->sendTo(logRequest.constData(), int(logRequest.size()), quint16(port), address);
            cycle = 0;
        }
        const int received = receiveFromBoard(boardAddress, buffer.data(), int(buffer.size()));
        if (received > 0) {
            failureReported = false;
        } else if (received < 0 && !failureReported) {
            emitStatus(QStringLiteral("Recieve Failed"));
            failureReported = true;
        }
        if (received >= debuglog::kShortestAccepted)
            processDatagram(buffer.data(), received);
        ++cycle;
        Clock::instance().sleepMs(kCyclePauseMs);
    }
}

int DebugTerminal::receiveFromBoard(quint32 boardAddress, char* buffer, int size)
{
    // Only the board's own log is shown: datagrams from any other host are dropped, a bounded number per
    // cycle so that a flood from elsewhere neither grows the window nor holds up the board's lines.
    if (!socket->waitForDatagram(UdpSocket::kReadinessWaitUs))
        return 0;
    for (int dropped = 0; dropped < kForeignDropsPerCycle; ++dropped) {
        UdpSocket::Endpoint sender;
        const int received = socket->receiveFrom(buffer, size, &sender);
        if (received == 0 || sender.address == boardAddress || (received < 0 && sender.address == 0))
            return received;
    }
    return 0;
}

void DebugTerminal::processDatagram(const char* data, int received)
{
    const protocol::PacketView view(data, received);
    const int length = view.half(debuglog::kLengthOffset);
    if (length > debuglog::kMaxTextLength)
        return;
    // A length field that claims more than arrived is cut to what arrived: the rest of the buffer holds no
    // part of this datagram.
    const QByteArray text = view.bytes(debuglog::kTextOffset, qMin(length, received - debuglog::kTextOffset));

    const QByteArray stamp = timeStamp(Clock::instance().utcTimeOfDay());
    QByteArray output;
    output.reserve(text.size() + stamp.size() * 2);
    bool lineStart = atLineStart;
    for (const char byte : text) {
        if (lineStart)
            output += stamp;
        output += byte;
        lineStart = byte == '\n';
    }
    atLineStart = lineStart;

    // The text ends at its first zero byte, as the board's C strings do; the line tracking above has already
    // seen every byte.
    const qsizetype end = output.indexOf('\0');
    emit lineReceived(QString::fromUtf8(end < 0 ? output : output.left(end)));
}

void DebugTerminal::emitStatus(const QString& message)
{
    if (statusSeparate) {
        emit statusReported(message);
        return;
    }
    const bool breakLine = !atLineStart.exchange(true);
    QString line = message + u'\n';
    if (breakLine)
        line.prepend(u'\n');
    emit lineReceived(line);
}

bool DebugTerminal::stopping() const
{
    // The thread's interruption cannot be undone by a late startClient(), which clears stopRequested: a window
    // closed before its receiver got going still gets its thread back.
    return stopRequested || QThread::currentThread()->isInterruptionRequested();
}

void DebugTerminal::pause()
{
    paused = true;
    emitStatus(QStringLiteral("Paused"));
}

void DebugTerminal::resume()
{
    paused = false;
    emitStatus(QStringLiteral("Resumed"));
}

void DebugTerminal::enableEcatLoopback(KRVController* controller, int port)
{
    if (!controller)
        return;
    // Never in the middle of an operation on the same board: its link has one user at a time.
    const BoardLink::Use use(controller->link());
    if (use.granted())
        controller->enableEcatLoopback(port);
}

void DebugTerminal::stop()
{
    stopRequested = true;
}

} // namespace krv
