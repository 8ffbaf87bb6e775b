#include "protocol/BoardFamily.h"

#include "protocol/Protocol.h"

namespace krv::families {

namespace {

QList<BoardFamily> makeTable()
{
    using C = BoardFamily;
    return {
        {Family::Zelta,
         QStringLiteral("zelta"),
         QStringLiteral("ZELTA"),
         protocol::kBoardPort,
         {QStringLiteral("A410"), QStringLiteral("A411"), QStringLiteral("A412"), QStringLiteral("A414"),
          QStringLiteral("C110"), QStringLiteral("C130"), QStringLiteral("C150"), QStringLiteral("A463"),
          QStringLiteral("D201"), QStringLiteral("A566"), QStringLiteral("A667"), QStringLiteral("A554"),
          QStringLiteral("A4E4"), QStringLiteral("A417"), QStringLiteral("A5C5")},
         C::FlashImage | C::Fpga | C::SaveToFlash | C::AddressChange | C::Loopback | C::Restart,
         C::Configuration::PinsAndOptions},
        // The gateway speaks the ZELTA protocol on a port of its own.
        {Family::Meridianix,
         QStringLiteral("meridianix"),
         QStringLiteral("MERIDIANIX"),
         protocol::kGatewayPort,
         {QStringLiteral("F932")},
         C::FlashImage | C::VerifyFlash | C::AddressChange | C::Loopback | C::Restart,
         C::Configuration::NetworkAndGatewayMode},
        // Any other board of the maker answering on the ZELTA port: watched, restarted and given FPGA files on
        // the assumption that it speaks the ZELTA boot loader protocol.
        {Family::Generic,
         QStringLiteral("generic"),
         QStringLiteral("Generic Device"),
         protocol::kBoardPort,
         {},
         C::Fpga | C::Restart,
         C::Configuration::None},
    };
}

} // namespace

const QList<BoardFamily>& all()
{
    static const QList<BoardFamily> table = makeTable();
    return table;
}

const BoardFamily& of(Family family)
{
    for (const BoardFamily& entry : all()) {
        if (entry.family == family)
            return entry;
    }
    return all().constLast();
}

const BoardFamily& forModel(const QString& model)
{
    for (const BoardFamily& entry : all()) {
        if (entry.models.contains(model))
            return entry;
    }
    return of(Family::Generic);
}

} // namespace krv::families
