#include "comm/Platform.h"
#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "seams/PlatformTime.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace krv {

namespace {

constexpr std::intptr_t kNoSocket = std::intptr_t(INVALID_SOCKET);

SOCKET handleOf(std::intptr_t handle)
{
    return SOCKET(handle);
}

sockaddr_in makeAddress(quint32 networkOrder, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = networkOrder;
    return address;
}

timeval toTimeval(qint64 timeoutUs)
{
    return timeval{long(timeoutUs / 1'000'000), long(timeoutUs % 1'000'000)};
}

// select() on Windows takes any number of sockets up to FD_SETSIZE (64 by default), not descriptors.
bool selectReadable(fd_set& readable, qint64 timeoutUs)
{
    timeval timeout = toTimeval(timeoutUs);
    return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
}

} // namespace

UdpSocket::UdpSocket(const std::string& localAddress, quint16 localPort, Binding binding) : m_handle(kNoSocket)
{
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        if (binding == Binding::ShareAddress) {
            const BOOL on = TRUE;
            ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        }
        const sockaddr_in address = makeAddress(ipv4::parse(localAddress), localPort);
        if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            m_handle = std::intptr_t(s);
        } else {
            // closesocket() would overwrite the bind's error code, which the caller may report.
            const int bindError = WSAGetLastError();
            ::closesocket(s);
            WSASetLastError(bindError);
        }
    }
    m_localAddress = localAddress;
    m_broadcastAddress = ipv4::format(ipv4::kNone);
}

UdpSocket::~UdpSocket()
{
    close();
}

bool UdpSocket::isOpen() const
{
    return m_handle != kNoSocket;
}

bool UdpSocket::enableBroadcast()
{
    if (!isOpen())
        return false;
    const BOOL on = TRUE;
    return ::setsockopt(handleOf(m_handle), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) ==
           0;
}

bool UdpSocket::sendTo(const void* data, int length, quint16 port, const std::string& address)
{
    if (!isOpen() || length < 0)
        return false;
    const sockaddr_in destination = makeAddress(ipv4::parse(address), port);
    const int sent = ::sendto(handleOf(m_handle), static_cast<const char*>(data), length, 0,
                              reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    return sent > 0;
}

int UdpSocket::receive(void* buffer, int size)
{
    if (!isOpen()) {
        WSASetLastError(WSAENOTSOCK);
        return -1;
    }
    if (!waitForDatagram(kReadinessWaitUs))
        return 0;
    // A datagram longer than `size` fails with WSAEMSGSIZE after filling the buffer.
    const int received = ::recv(handleOf(m_handle), static_cast<char*>(buffer), size, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

int UdpSocket::receiveFrom(void* buffer, int size, Endpoint* sender, quint32* destination)
{
    // The destination address would need WSARecvMsg; the simulator treats an unknown one as a broadcast.
    if (destination)
        *destination = 0;
    if (!isOpen()) {
        WSASetLastError(WSAENOTSOCK);
        return -1;
    }
    if (!waitForDatagram(0))
        return 0;
    sockaddr_in from{};
    int fromLength = sizeof from;
    const int received = ::recvfrom(handleOf(m_handle), static_cast<char*>(buffer), size, 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (sender && (received != SOCKET_ERROR || WSAGetLastError() == WSAEMSGSIZE)) {
        sender->address = from.sin_addr.s_addr;
        sender->port = ntohs(from.sin_port);
    }
    return received == SOCKET_ERROR ? -1 : received;
}

bool UdpSocket::waitForDatagram(qint64 timeoutUs) const
{
    if (!isOpen())
        return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handleOf(m_handle), &readable);
    return selectReadable(readable, timeoutUs);
}

bool UdpSocket::waitForAny(std::span<UdpSocket* const> sockets, qint64 timeoutUs)
{
    fd_set readable;
    FD_ZERO(&readable);
    for (const UdpSocket* socket : sockets) {
        if (socket && socket->isOpen() && readable.fd_count < FD_SETSIZE)
            FD_SET(handleOf(socket->m_handle), &readable);
    }
    if (readable.fd_count == 0) {
        platform::sleepMicroseconds(timeoutUs); // select() rejects an empty set
        return false;
    }
    return selectReadable(readable, timeoutUs);
}

quint16 UdpSocket::localPort() const
{
    if (!isOpen())
        return 0;
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(handleOf(m_handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void UdpSocket::close()
{
    if (isOpen()) {
        ::closesocket(handleOf(m_handle));
        m_handle = kNoSocket;
    }
}

int socketLastError()
{
    return WSAGetLastError();
}

bool isMessageTooLong(int errorCode)
{
    return errorCode == WSAEMSGSIZE;
}

} // namespace krv
