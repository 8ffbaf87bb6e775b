/*
 * Gives boards a new IPv4 address, either one board through its link or every board on a port by
 * broadcast. Both paths first pass the text through addressToAssign, which parses it and refuses
 * the two addresses that would leave a board unreachable, telling the user. The single-board path
 * also skips an unchanged address, asks for confirmation, waits for the answer and reports it in a
 * dialog. The broadcast path sends and does not listen.
 */
#include "controllers/IpAssignment.h"

#include "comm/KRVController.h"
#include "comm/BoardLink.h"
#include "controllers/Discovery.h"
#include "protocol/IpAssignPacket.h"
#include "protocol/Ipv4.h"
#include "seams/UserDialogs.h"
#include "seams/WaitCursor.h"


namespace krv {

std::optional<quint32> addressToAssign(const std::string& newIp)
{
    const quint32 address = ipv4::parse(newIp);
    // Unreadable text parses to kNone, so refusing it and kAny keeps both unreachable addresses
    // from being sent.
    if (address != ipv4::kNone && address != ipv4::kAny)
        return address;
    UserDialogs::critical(nullptr, QString(),
                          QStringLiteral("\"%1\" is not an IP address a device can take.\nNothing was sent.")
                              .arg(QString::fromStdString(newIp)));
    return std::nullopt;
}

Outcome assignBoardAddress(KRVController& controller, BoardLink& link, const std::string& newIp,
                           const QString& errorTitle)
{
    constexpr int kReplyTimeoutMs = 2000;

    // Compared as text with the formatted current address, so the same address spelled differently
    // goes on to be parsed and sent.
    if (newIp == ipv4::format(link.boardAddress()))
        return Outcome::of(Outcome::Kind::Unchanged, QStringLiteral("the board has this address already"));
    const std::optional<quint32> newAddress = addressToAssign(newIp);
    if (!newAddress)
        return Outcome::of(Outcome::Kind::BadInput, QStringLiteral("not an address a board can take"));
    if (!UserDialogs::confirm(UserDialogs::Question::ChangeAddress, nullptr, QString(),
                              QStringLiteral("Are you sure you want to change IP address?")))
        return Outcome::of(Outcome::Kind::Declined, QStringLiteral("declined: no address was sent"));

    Reply reply;
    {
        const WaitCursor waitCursor;
        link.send(ipassign::request(link.magic(), *newAddress));
        // Not stoppable: once the new address is sent, only the board's answer says which address it will
        // take at its next power cycle; a stop here would leave that unnamed. The wait is short.
        reply = link.await(ipassign::kCommand, ReplyRule::reply(kReplyTimeoutMs));
    }
    switch (reply.result) {
    case WaitResult::Success: {
        const QString text = QStringLiteral("Please Cycle Power on the unit for new IP Address to take effect");
        UserDialogs::information(nullptr, QStringLiteral("Operation Success"), text);
        Outcome outcome = Outcome::done(text);
        // The new address rides in the outcome; the link itself still uses the old one, since the
        // board only takes the new one after a power cycle.
        outcome.after.newAddress = *newAddress;
        return outcome;
    }
    case WaitResult::ErrorReply: {
        const QString text = QString::fromStdString(controller.errorMessage(int(reply.value)));
        UserDialogs::critical(nullptr, errorTitle, text);
        return Outcome::of(Outcome::Kind::Refused, text, int(reply.value));
    }
    // Any other result, such as a time-out, still means the request went out, so the user is told
    // to power cycle and the change is Unconfirmed.
    default: {
        const QString text = QStringLiteral("New IP Address Message Sent.\n\nPlease Cycle Power on the unit");
        UserDialogs::information(nullptr, QString(), text);
        return Outcome::of(Outcome::Kind::Unconfirmed, text);
    }
    }
}

Outcome broadcastAddressAssignment(quint16 port, const std::string& newIp, quint32 onlyAdapter)
{
    const std::optional<quint32> address = addressToAssign(newIp);
    if (!address)
        return Outcome::of(Outcome::Kind::BadInput, QStringLiteral("not an address a board can take"));
    const QByteArray request = ipassign::request(protocol::kPacketMagic, *address);
    // Chooses the datagram per adapter: the request for every adapter when onlyAdapter is 0, else
    // the request only for the matching adapter and an empty array for the rest.
    const auto datagramFor = [&request, onlyAdapter](quint32 adapterAddress) {
        return onlyAdapter == 0 || adapterAddress == onlyAdapter ? request : QByteArray();
    };
    if (!broadcastOnEveryAdapter(port, datagramFor)) {
        UserDialogs::critical(nullptr, QString(), kNoAdapterText);
        return Outcome::of(Outcome::Kind::BadInput, kNoAdapterText);
    }
    return Outcome::of(Outcome::Kind::Unconfirmed); // no board answers a broadcast
}

} // namespace krv
