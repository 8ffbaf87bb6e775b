/*
 * Builds the sim::BoardSetup values that tests place on loopback, with one helper per board kind
 * over a shared builder that also derives each board's MAC from its address. identityOf gives the
 * DeviceIdentity expected for such a board, taking the serial number from identify::toRecord, as
 * for a decoded reply.
 */
#include "support/SimulatedNetwork.h"

#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"

namespace krv::test {

namespace {

sim::BoardSetup board(sim::BoardKind kind, const char* address, quint16 model, sim::BoardMode mode)
{
    sim::BoardSetup setup;
    setup.kind = kind;
    setup.address = address;
    setup.model = model;
    setup.mode = mode;
    const quint32 parsed = ipv4::parse(address);
    // The first three MAC bytes are fixed, and the last three are the parsed address's octets 1 to
    // 3 as ipv4::octet numbers them, so the MAC follows from the address.
    setup.mac = {0x02, 0x4B, 0x52, ipv4::octet(parsed, 1), ipv4::octet(parsed, 2), ipv4::octet(parsed, 3)};
    return setup;
}

} // namespace

sim::BoardSetup zeltaBoard(const char* address, quint16 model, sim::BoardMode mode)
{
    return board(sim::BoardKind::Zelta, address, model, mode);
}

sim::BoardSetup gatewayBoard(const char* address)
{
    return board(sim::BoardKind::Gateway, address, 0xF932, sim::BoardMode::Firmware);
}

sim::BoardSetup genericBoard(const char* address, quint16 model)
{
    return board(sim::BoardKind::Generic, address, model, sim::BoardMode::Firmware);
}

DeviceIdentity identityOf(const sim::BoardSetup& setup, const char* adapterIp)
{
    // Only the MAC goes into the reply, for the serial number; address, model (as four hex digits)
    // and firmware version come straight from the setup.
    identify::Reply reply{.mac = setup.mac};
    return DeviceIdentity{setup.address, identify::toRecord(reply, adapterIp).serialNumber, identify::hex4(setup.model),
                          adapterIp, identify::versionText(setup.firmwareVersion)};
}

} // namespace krv::test
