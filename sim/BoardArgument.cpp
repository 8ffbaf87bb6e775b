/*
 * Turns a colon-separated command-line text into a BoardSetup, checking kind, address, model and
 * mode in that order and stopping at the first bad field, then derives the MAC from the address.
 * describeBoard formats a setup and its port back into one line, versions included.
 */
#include "sim/BoardArgument.h"

#include "protocol/IdentifyPacket.h"
#include "protocol/Ipv4.h"

#include <QStringList>

namespace krv::sim {

namespace {

std::optional<BoardKind> kindFromText(const QString& text)
{
    // The caller lowers the case first, so "Zelta" and "GATEWAY" match too.
    if (text == u"zelta")
        return BoardKind::Zelta;
    if (text == u"gateway")
        return BoardKind::Gateway;
    if (text == u"generic")
        return BoardKind::Generic;
    return std::nullopt;
}

quint16 defaultModel(BoardKind kind)
{
    switch (kind) {
    case BoardKind::Zelta:
        return 0xA410;
    case BoardKind::Gateway:
        return 0xF932;
    case BoardKind::Generic:
        return 0xB100;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

} // namespace

std::optional<BoardSetup> parseBoardArgument(const QString& text, QString* error)
{
    // `error` may be null; a failure then only returns nothing.
    auto fail = [error](const QString& message) -> std::optional<BoardSetup> {
        if (error)
            *error = message;
        return std::nullopt;
    };

    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 4)
        return fail(QStringLiteral("expected kind:address[:model[:mode]], got \"%1\"").arg(text));

    BoardSetup setup;
    const std::optional<BoardKind> kind = kindFromText(parts[0].toLower());
    if (!kind)
        return fail(QStringLiteral("unknown board kind \"%1\" (zelta, gateway or generic)").arg(parts[0]));
    setup.kind = *kind;

    const std::string address = parts[1].toStdString();
    const quint32 parsed = ipv4::parse(address);
    // Both are required: a successful parse and exactly three dots in the text as typed.
    if (parsed == ipv4::kNone || parts[1].count(u'.') != 3)
        return fail(QStringLiteral("\"%1\" is not a dotted IPv4 address").arg(parts[1]));
    // Stored as format writes it, not as typed.
    setup.address = ipv4::format(parsed);

    // Set before the optional field, so an omitted model keeps the kind's default.
    setup.model = defaultModel(setup.kind);
    if (parts.size() >= 3) {
        bool ok = false;
        const uint model = parts[2].toUInt(&ok, 16);
        // Read as hexadecimal but also exactly four characters long, so "A41" and "0A410" are
        // refused although both parse.
        if (!ok || parts[2].size() != 4 || model > 0xFFFF)
            return fail(QStringLiteral("model \"%1\" is not four hex digits").arg(parts[2]));
        setup.model = quint16(model);
    }

    // Without a fourth part the mode keeps BoardSetup's own default.
    if (parts.size() == 4) {
        const QString mode = parts[3].toLower();
        if (mode == u"fw")
            setup.mode = BoardMode::Firmware;
        else if (mode == u"bl")
            setup.mode = BoardMode::BootLoader;
        else
            return fail(QStringLiteral("mode \"%1\" is neither fw nor bl").arg(parts[3]));
    }

    // A locally administered MAC that ends in the board's address.
    setup.mac = {0x02, 0x4B, 0x52, ipv4::octet(parsed, 1), ipv4::octet(parsed, 2), ipv4::octet(parsed, 3)};
    return setup;
}

QString describeBoard(const BoardSetup& setup, quint16 port)
{
    // The MAC goes through the same conversion as an identify reply, and the record's serial
    // number text is what is printed after "MAC".
    const identify::Reply reply{.mac = setup.mac};
    // Any mode other than BootLoader is shown as FW.
    return QStringLiteral("%1 %2:%3 model %4 firmware %5 boot loader %6 FPGA %7 MAC %8 mode %9")
        .arg(QLatin1StringView(kindName(setup.kind)), QString::fromStdString(setup.address))
        .arg(port)
        .arg(QString::fromStdString(identify::hex4(setup.model)),
             QString::fromStdString(identify::versionText(setup.firmwareVersion)),
             QString::fromStdString(identify::versionText(setup.bootLoaderVersion)),
             QString::fromStdString(identify::hex4(setup.fpgaVersion)),
             QString::fromStdString(identify::toRecord(reply, {}).serialNumber),
             setup.mode == BoardMode::BootLoader ? QStringLiteral("BL") : QStringLiteral("FW"));
}

} // namespace krv::sim
