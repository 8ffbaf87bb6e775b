#pragma once

#include <QtGlobal>

#include <cstdint>
#include <span>
#include <string>

namespace krv {

// A UDP/IPv4 socket bound to one local address. It sends datagrams to an address given as text and polls
// for incoming datagrams without blocking: every caller runs its own poll loop with its own pause and
// deadline, so receive() never waits longer than its 10-microsecond readiness check.
//
// Not a toolkit object: whoever creates it owns it (a controller for its board, a discovery per adapter,
// a debug terminal per window). One thread uses a socket at a time.
class UdpSocket
{
public:
    // Exclusive is what the program uses. ShareAddress lets several sockets bind one port (a wildcard
    // socket for broadcasts beside per-address sockets) and reports each datagram's destination address,
    // which the board simulator needs to tell a broadcast from a request to one board.
    enum class Binding { Exclusive, ShareAddress };

    // The sender of a datagram, address in network byte order.
    struct Endpoint
    {
        quint32 address = 0;
        quint16 port = 0;
    };

    static constexpr int kReadinessWaitUs = 10;

    // Creates the socket and binds it to `localAddress` (dotted text) and `localPort` (0: ephemeral).
    // A failed bind leaves no socket; socketLastError() then holds the bind's error code.
    UdpSocket(const std::string& localAddress, quint16 localPort, Binding binding = Binding::Exclusive);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool isOpen() const;
    bool enableBroadcast();
    // Sends one datagram; true when more than zero bytes went out. No retry, no message.
    bool sendTo(const void* data, int length, quint16 port, const std::string& address);
    // Polls for one datagram: its length (> 0), 0 when none is waiting, -1 without a socket or when the
    // receive failed. A datagram longer than `size` fills the buffer, loses the rest and gives -1 with a
    // "message too long" last error (see isMessageTooLong).
    int receive(void* buffer, int size);
    // Like receive(), with the sender, and without the readiness wait: 0 at once when nothing is waiting.
    // `destination` receives the address the datagram was sent to (ShareAddress sockets; 0 when unknown).
    int receiveFrom(void* buffer, int size, Endpoint* sender, quint32* destination = nullptr);
    // Blocks until a datagram is waiting or `timeoutUs` has passed; true when one is waiting.
    bool waitForDatagram(qint64 timeoutUs) const;
    quint16 localPort() const;
    void close();

    const std::string& localAddress() const { return m_localAddress; }
    const std::string& broadcastAddress() const { return m_broadcastAddress; }

    // Blocks until one of `sockets` has a datagram waiting or `timeoutUs` has passed; true when one has.
    static bool waitForAny(std::span<UdpSocket* const> sockets, qint64 timeoutUs);

private:
    std::intptr_t m_handle;
    std::string m_localAddress;
    std::string m_broadcastAddress;
};

// The calling thread's last socket error code (errno, or WSAGetLastError() on Windows).
int socketLastError();
// Whether `errorCode` means that a datagram was longer than the receive buffer (EMSGSIZE / WSAEMSGSIZE).
bool isMessageTooLong(int errorCode);

} // namespace krv
