#include "controllers/IpAssignment.h"

#include "comm/KRVController.h"
#include "comm/BoardLink.h"
#include "controllers/Discovery.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"

#include <array>

namespace krv {

std::optional<quint32> addressToAssign(const std::string& newIp)
{
    const quint32 address = ipv4::parse(newIp);
    if (address != ipv4::kNone && address != ipv4::kAny)
        return address;
    UserDialogs::critical(nullptr, QString(),
                          QStringLiteral("\"%1\" is not an IP address a device can take.\nNothing was sent.")
                              .arg(QString::fromStdString(newIp)));
    return std::nullopt;
}

int assignBoardAddress(KRVController& controller, BoardLink& link, const std::string& newIp, const QString& errorTitle)
{
    constexpr int kErrorReplied = 10000;
    constexpr int kNotAnswered = 10100;
    constexpr int kReplyTimeoutMs = 2000;

    if (newIp == ipv4::format(link.boardAddress()))
        return 0;
    const std::optional<quint32> newAddress = addressToAssign(newIp);
    if (!newAddress)
        return 0;
    if (!UserDialogs::confirm(nullptr, QString(), QStringLiteral("Are you sure you want to change IP address?")))
        return 0;

    std::array<char, protocol::kAckSize> reply{};
    quint32 value = 0;
    int result = KRVController::TimedOut;
    {
        const WaitCursor waitCursor;
        link.send(ipassign::request(link.magic(), *newAddress));
        result = link.waitForReply(ipassign::kCommand, kReplyTimeoutMs, value, reply.data(), int(reply.size()));
    }
    switch (result) {
    case KRVController::Success:
        UserDialogs::information(nullptr, QStringLiteral("Operation Success"),
                                 QStringLiteral("Please Cycle Power on the unit for new IP Address to take effect"));
        return 0;
    case KRVController::ErrorReply:
        UserDialogs::critical(nullptr, errorTitle, QString::fromStdString(controller.errorMessage(int(value))));
        return kErrorReplied;
    default:
        UserDialogs::information(nullptr, QString(),
                                 QStringLiteral("New IP Address Message Sent.\n\nPlease Cycle Power on the unit"));
        return kNotAnswered;
    }
}

int broadcastAddressAssignment(quint16 port, const std::string& newIp)
{
    const std::optional<quint32> address = addressToAssign(newIp);
    if (!address)
        return 0;
    const QByteArray request = ipassign::request(protocol::kPacketMagic, *address);
    if (!broadcastOnEveryAdapter(port, [&request](quint32 /*adapterAddress*/) { return request; }))
        UserDialogs::critical(nullptr, QString(), kNoAdapterText);
    return 0;
}

} // namespace krv
