#include "comm/KRVController.h"

#include "comm/Ipv4.h"
#include "comm/UdpSocket.h"

namespace krv {

KRVController::KRVController(const DeviceIdentity& identity)
    : QObject(nullptr)
    , ipAddress(ipv4::parse(identity.ipAddress))
    , hardware(identity.hardware)
    , serialNumber(identity.serialNumber)
{
    socket = std::make_unique<UdpSocket>(identity.adapterIp, 0);
    firmware = identity.firmware;
    present = true;
}

KRVController::~KRVController() = default;

void KRVController::registerMetaTypes()
{
    qRegisterMetaType<WORD>("WORD");
    qRegisterMetaType<DWORD>("DWORD");
    qRegisterMetaType<QList<WORD>>("QList<WORD>");
    qRegisterMetaType<FirmwareConfigVariable>("FirmwareConfigVariable");
    qRegisterMetaType<QList<FirmwareConfigVariable>>("QList<FirmwareConfigVariable>");
}

} // namespace krv
