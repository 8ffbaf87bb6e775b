/*
 * Implements the UDP socket over a POSIX descriptor kept in the integer handle, with -1 meaning no
 * socket. Failures store their code in a per-thread copy that socketLastError() returns. receive()
 * first waits kReadinessWaitUs for readiness through ppoll, while receiveFrom() reads with
 * MSG_DONTWAIT and takes the destination from IP_PKTINFO control data. Both read with MSG_TRUNC,
 * so a datagram longer than the buffer shows up as a length above size and is reported as
 * EMSGSIZE.
 */
#include "comm/Platform.h"
#include "comm/UdpSocket.h"
#include "protocol/Ipv4.h"
#include "seams/PlatformTime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace krv {

namespace {

constexpr std::intptr_t kNoSocket = -1;

// errno can be changed by any library call between the failure and the caller's question, so the
// socket layer keeps its own copy per thread.
thread_local int lastError = 0;

// Stores the code for socketLastError() and gives the -1 that the receive functions return.
int fail(int error)
{
    lastError = error;
    return -1;
}

int fdOf(std::intptr_t handle)
{
    return int(handle);
}

sockaddr_in makeAddress(quint32 networkOrder, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = networkOrder;
    return address;
}

bool pollReadable(std::vector<pollfd>& fds, qint64 timeoutUs)
{
    // Splits the microsecond timeout for ppoll: 1,500,000 us becomes 1 s and 500,000,000 ns.
    timespec timeout{time_t(timeoutUs / 1'000'000), long(timeoutUs % 1'000'000) * 1000};
    int result;
    // A signal interrupting the wait (EINTR) restarts it; any other failure counts as nothing
    // readable.
    do {
        result = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

} // namespace

UdpSocket::UdpSocket(const std::string& localAddress, quint16 localPort, Binding binding) : m_handle(kNoSocket)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        lastError = errno;
    } else {
        // IP_PKTINFO makes the kernel attach each datagram's destination address, which
        // receiveFrom() reads back.
        if (binding == Binding::ShareAddress) {
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        }
        // The parsed address is stored in network byte order as is; only the port is converted.
        const sockaddr_in address = makeAddress(ipv4::parse(localAddress), localPort);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            m_handle = fd;
        } else {
            lastError = errno;
            ::close(fd);
        }
    }
    // The address text is kept whether or not the bind succeeded.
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
    const int on = 1;
    if (::setsockopt(fdOf(m_handle), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        lastError = errno;
        return false;
    }
    return true;
}

bool UdpSocket::sendTo(const void* data, int length, quint16 port, const std::string& address)
{
    if (!isOpen() || length < 0)
        return false;
    const sockaddr_in destination = makeAddress(ipv4::parse(address), port);
    const ssize_t sent = ::sendto(fdOf(m_handle), data, size_t(length), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent < 0)
        lastError = errno;
    // A zero-length send returns false without setting the last error.
    return sent > 0;
}

int UdpSocket::receive(void* buffer, int size)
{
    if (!isOpen())
        return fail(EBADF);
    // No datagram within the readiness wait gives 0, leaving the last error as it was.
    if (!waitForDatagram(kReadinessWaitUs))
        return 0;
    // MSG_TRUNC makes recv report the datagram's real length, which tells a too-long datagram apart.
    const ssize_t received = ::recv(fdOf(m_handle), buffer, size_t(qMax(size, 0)), MSG_TRUNC);
    if (received < 0)
        return fail(errno);
    // A 1500-byte datagram into a 1024-byte buffer returns 1500: the buffer holds the first 1024
    // bytes and the caller gets -1 with EMSGSIZE.
    if (received > size)
        return fail(EMSGSIZE);
    return int(received);
}

int UdpSocket::receiveFrom(void* buffer, int size, Endpoint* sender, quint32* destination)
{
    if (!isOpen())
        return fail(EBADF);
    sockaddr_in from{};
    iovec data{buffer, size_t(qMax(size, 0))};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_DONTWAIT turns an empty queue into EAGAIN or EWOULDBLOCK, reported as 0 rather than a
    // failure.
    const ssize_t received = ::recvmsg(fdOf(m_handle), &message, MSG_TRUNC | MSG_DONTWAIT);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return fail(errno);
    }
    // Sender and destination are filled before the size check, so a too-long datagram still
    // reports them.
    if (sender) {
        sender->address = from.sin_addr.s_addr;
        sender->port = ntohs(from.sin_port);
    }
    if (destination) {
        *destination = 0;
        // The last IP_PKTINFO message wins; without one the destination stays 0.
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                *destination = info.ipi_addr.s_addr;
            }
        }
    }
    if (received > size)
        return fail(EMSGSIZE);
    return int(received);
}

bool UdpSocket::waitForDatagram(qint64 timeoutUs) const
{
    if (!isOpen())
        return false;
    std::vector<pollfd> fds{{fdOf(m_handle), POLLIN, 0}};
    return pollReadable(fds, timeoutUs);
}

bool UdpSocket::waitForAny(std::span<UdpSocket* const> sockets, qint64 timeoutUs)
{
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    // Null and closed sockets are skipped, so the poll set may be smaller than the span.
    for (const UdpSocket* socket : sockets) {
        if (socket && socket->isOpen())
            fds.push_back({fdOf(socket->m_handle), POLLIN, 0});
    }
    if (fds.empty()) {
        platform::sleepMicroseconds(timeoutUs); // nothing to wait on: do not let the caller spin
        return false;
    }
    return pollReadable(fds, timeoutUs);
}

// Asks the kernel for the bound port, which reveals the ephemeral port chosen when 0 was given; 0
// when closed or when the query fails.
quint16 UdpSocket::localPort() const
{
    if (!isOpen())
        return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fdOf(m_handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void UdpSocket::close()
{
    if (isOpen()) {
        ::close(fdOf(m_handle));
        // Resetting the handle makes a second close(), such as the destructor's after an explicit
        // one, do nothing.
        m_handle = kNoSocket;
    }
}

// Successful calls do not clear it, so it holds this thread's most recent failure.
int socketLastError()
{
    return lastError;
}

bool isMessageTooLong(int errorCode)
{
    return errorCode == EMSGSIZE;
}

} // namespace krv
