#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace krv {

class KRVController;
class UdpSocket;

// Receives a board's debug log over UDP and turns it into time-stamped terminal text. One per terminal
// window, living on a thread of its own: startClient() opens a socket on every adapter, asks the board to
// stream its log there (and keeps asking), and emits every log datagram through lineReceived() until stop().
//
// startClient() blocks its thread's event loop, so the window calls pause(), resume() and stop() directly
// from the GUI thread; they only touch the atomic flags (and emit a status line for pause and resume).
class DebugTerminal : public QObject
{
    Q_OBJECT

public:
    explicit DebugTerminal(QObject* parent = nullptr);
    ~DebugTerminal() override;

    // The stamp that opens every log line: hour.minute.(seconds * 1000 + milliseconds), no leading zeros,
    // then a colon and two spaces ("9.5.7042:  " for 09:05:07.042).
    static QByteArray timeStamp(const QTime& utc);

    // Status lines ("Starting Debug Terminal...", a failed receive) go through statusReported() instead of
    // lineReceived(), for a front end that keeps the log text apart from its own messages. Set before
    // startClient().
    void setStatusSeparate(bool separate) { statusSeparate = separate; }

signals:
    // A piece of terminal text: one datagram's log text with its stamps, or one status line. It may hold
    // several lines and need not end with a newline.
    void lineReceived(QString text);
    // A status line without its line break, when status lines are kept apart.
    void statusReported(QString message);

public slots:
    // Opens the socket and runs the receive loop until stop(); returns only then, or at once when no socket
    // can be opened. `port` is the board's port the log requests go to.
    void startClient(QString ipAddr, int port);
    void pause();
    void resume();
    void enableEcatLoopback(KRVController* controller, int port);
    void stop();

private:
    void runLoop(const std::string& address, int port);
    // One datagram from the board at `boardAddress` (network order), as UdpSocket::receive reports it.
    int receiveFromBoard(quint32 boardAddress, char* buffer, int size);
    void processDatagram(const char* data, int received);
    // Emits `message` as a line of its own, breaking a log line that is still open.
    void emitStatus(const QString& message);
    // Whether the loop should end: stop() was called, or the thread running it is asked to finish.
    bool stopping() const;

    std::unique_ptr<UdpSocket> socket;
    std::atomic_bool paused{false};
    std::atomic_bool stopRequested{false};
    std::atomic_bool atLineStart{true};
    bool statusSeparate = false;
};

} // namespace krv
