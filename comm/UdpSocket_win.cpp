#include "comm/Platform.h"
#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "seams/Logging.h"
#include "seams/PlatformTime.h"

#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include <cstring>
#include <mswsock.h>
#include <ws2tcpip.h>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12) // missing from older SDK headers
#endif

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

// Windows reports an ICMP "port unreachable" for an earlier send as a failed receive (WSAECONNRESET) on the
// same socket, so one datagram to a board that has gone would make the next receive fail although a reply
// is waiting behind it. Other systems keep such errors away from unconnected sockets; so does this one.
void ignorePortUnreachable(SOCKET s)
{
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

// WSARecvMsg is an extension function, found through the socket provider; every UDP socket of the system
// shares it, so the first socket that asks looks it up for all.
LPFN_WSARECVMSG recvMsgFunction(SOCKET s)
{
    static std::atomic<LPFN_WSARECVMSG> function{nullptr};
    LPFN_WSARECVMSG found = function.load();
    if (!found) {
        GUID id = WSAID_WSARECVMSG;
        DWORD returned = 0;
        if (::WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &found, sizeof found, &returned, nullptr,
                       nullptr) != 0)
            return nullptr;
        function.store(found);
    }
    return found;
}

} // namespace

UdpSocket::UdpSocket(const std::string& localAddress, quint16 localPort, Binding binding) : m_handle(kNoSocket)
{
    m_localAddress = localAddress;
    m_broadcastAddress = ipv4::format(ipv4::kNone);
    // Windows answers every socket call before WSAStartup with WSANOTINITIALISED; wine lets them through. The
    // check makes a program that forgot platform::startNetworking() fail under wine as it would on Windows.
    if (!platform::networkingStarted()) {
        qCCritical(lcComm, "a socket was opened before platform::startNetworking(): Windows refuses it "
                           "(WSANOTINITIALISED); start networking in main()");
        WSASetLastError(WSANOTINITIALISED);
        return;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) {
        ignorePortUnreachable(s);
        if (binding == Binding::ShareAddress) {
            const DWORD on = TRUE;
            ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
            ::setsockopt(s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on), sizeof on);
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
    if (destination)
        *destination = 0;
    if (!isOpen()) {
        WSASetLastError(WSAENOTSOCK);
        return -1;
    }
    const LPFN_WSARECVMSG recvMsg = recvMsgFunction(handleOf(m_handle));
    if (!recvMsg)
        return -1; // WSAIoctl's error stays the last error
    if (!waitForDatagram(0))
        return 0;
    sockaddr_in from{};
    WSABUF data{ULONG(qMax(size, 0)), static_cast<char*>(buffer)};
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&from);
    message.namelen = sizeof from;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control = WSABUF{ULONG(sizeof control), control};
    DWORD received = 0;
    // A datagram longer than `size` fails with WSAEMSGSIZE after filling the buffer; sender and destination
    // are known all the same.
    const bool ok = recvMsg(handleOf(m_handle), &message, &received, nullptr, nullptr) == 0;
    if (!ok && WSAGetLastError() != WSAEMSGSIZE)
        return -1;
    if (sender) {
        sender->address = from.sin_addr.s_addr;
        sender->port = ntohs(from.sin_port);
    }
    if (destination) {
        for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header; header = WSA_CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                IN_PKTINFO info{};
                std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
                *destination = info.ipi_addr.s_addr;
            }
        }
    }
    return ok ? int(received) : -1;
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
