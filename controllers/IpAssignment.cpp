#include "controllers/IpAssignment.h"

#include "comm/Ipv4.h"
#include "controllers/Discovery.h"
#include "controllers/IpAssignPacket.h"
#include "seams/UserDialogs.h"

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
