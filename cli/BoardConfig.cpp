/*
 * Converts between the command line's KEY=VALUE text and a BoardConfig, and moves a BoardConfig to
 * and from a board through a KRVController. checkAssignment judges the text alone before anything
 * is sent, and readBoardConfig fills a config from the driver's signals. applyAssignment edits a
 * copy of what was read, sameSettings compares two configs, and writeBoardConfig sends what
 * differs. configText and configJson print a config. Keys are matched after keyOf folds case and
 * drops spaces, underscores and dashes, so "Gateway Mode", "gateway_mode" and "GATEWAYMODE" are
 * one key.
 */
#include "cli/BoardConfig.h"

#include "comm/KRVController.h"
#include "protocol/FirmwareConfigPacket.h"
#include "protocol/Ipv4.h"
#include "cli/CommandLine.h"

#include <QJsonArray>

namespace krv::cli {

namespace {

// The names the ZELTA tab gives the five pins, in the board's order.
const QStringList kPinNames{QStringLiteral("IN_EStop1"), QStringLiteral("IN_EStop2"), QStringLiteral("IN_KeyLock"),
                            QStringLiteral("OUT_AuxCPULED"), QStringLiteral("OUT_AuxErrorLED")};
// Pin numbers run 0 to 63; a word whose number reaches 64 is shown as no pin.
constexpr int kPinNumbers = 64;
const QString kGatewayModeName = QStringLiteral("Gateway Mode");

QString keyOf(const QString& name)
{
    // "IN_EStop1" becomes "inestop1", and "Gateway Mode" becomes "gatewaymode".
    QString key = name.toLower();
    key.remove(u' ');
    key.remove(u'_');
    key.remove(u'-');
    return key;
}

QString pinText(WORD word)
{
    // The pin number is the masked part of the word; the active-low bit only adds the "L".
    const int number = word & fwconfig::kPinNumberMask;
    // Both the unassigned word and an out-of-range number print as "-1", so text that is read back
    // stays valid input for pinWord.
    if (word == fwconfig::kUnassignedPin || number >= kPinNumbers)
        return QStringLiteral("-1");
    return QString::number(number) + ((word & fwconfig::kActiveLowBit) ? QStringLiteral("L") : QString());
}

std::optional<WORD> pinWord(QString text)
{
    text = text.trimmed();
    // "-1" and "none" are tested before the sign check below, which would otherwise refuse "-1".
    if (text == u"-1" || text.compare(u"none", Qt::CaseInsensitive) == 0)
        return fwconfig::kUnassignedPin;
    WORD activeLow = 0;
    // "12L" or "12l" sets the active-low bit, and the L is dropped before the number is read.
    if (text.endsWith(u'L') || text.endsWith(u'l')) {
        activeLow = fwconfig::kActiveLowBit;
        text.chop(1);
    }
    bool ok = false;
    const int number = text.toInt(&ok);
    // toInt takes a leading sign, so "+5" and "-5" are refused here by hand; "-1L" is refused too,
    // because its number is below 0.
    if (!ok || number < 0 || number >= kPinNumbers || text.startsWith(u'+') || text.startsWith(u'-'))
        return std::nullopt;
    return WORD(WORD(number) | activeLow);
}

std::optional<bool> flagValue(const QString& text)
{
    const QString value = text.trimmed().toLower();
    // Case and surrounding spaces are ignored: " ON " and "Yes" are true, and anything outside the
    // two lists is refused.
    if (value == u"on" || value == u"1" || value == u"true" || value == u"yes")
        return true;
    if (value == u"off" || value == u"0" || value == u"false" || value == u"no")
        return false;
    return std::nullopt;
}

QString onOff(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

QString addressText(DWORD address)
{
    return QString::fromStdString(ipv4::format(address));
}

// The pin as JSON: its number (-1 for none) and whether it is active low.
QJsonObject pinJson(WORD word)
{
    const int number = word & fwconfig::kPinNumberMask;
    // The same rule as pinText: an unassigned word or a number of 64 and up gives pin -1, and
    // active_low is then false.
    const bool assigned = word != fwconfig::kUnassignedPin && number < kPinNumbers;
    return QJsonObject{{QStringLiteral("pin"), assigned ? number : -1},
                       {QStringLiteral("active_low"), assigned && (word & fwconfig::kActiveLowBit) != 0}};
}

bool isPinKey(const QString& key)
{
    // The key is compared in folded form against each of the five pin names.
    return std::any_of(kPinNames.cbegin(), kPinNames.cend(), [&key](const QString& name) { return keyOf(name) == key; });
}

} // namespace

QString checkAssignment(const QString& assignment, std::optional<BoardConfig::Kind> kind)
{
    // equals is -1 when there is no '=' and 0 for an empty key such as "=5"; both fail the test
    // below.
    const qsizetype equals = assignment.indexOf(u'=');
    if (equals <= 0)
        return QStringLiteral("\"%1\" is not KEY=VALUE").arg(assignment);
    const QString typedKey = assignment.left(equals);
    const QString key = keyOf(typedKey);
    const QString value = assignment.mid(equals + 1);
    const bool networkKey = key == u"mask" || key == u"gateway";
    const bool gatewayModeKey = key == keyOf(kGatewayModeName);
    // The two kind tests run only when a kind is given; with none, a key belongs to whichever
    // family its name fits.
    if (kind == BoardConfig::Kind::PinsAndOptions && (networkKey || gatewayModeKey))
        return QStringLiteral("%1 is a gateway's setting; a ZELTA board has pins and options").arg(typedKey);
    if (kind == BoardConfig::Kind::NetworkAndGatewayMode && !networkKey && !gatewayModeKey)
        return QStringLiteral("a gateway has no setting \"%1\" (it has mask, gateway and \"Gateway Mode\")")
            .arg(typedKey);
    // A pin key is judged as a pin whatever kind is given, so "IN_KeyLock=64" is refused.
    if (isPinKey(key))
        return pinWord(value) ? QString() : QStringLiteral("%1: a pin is 0 to 63, with L for active low, or -1").arg(typedKey);
    if (networkKey)
        return typedAddress(value) ? QString() : QStringLiteral("%1: an address of four numbers 0 to 255").arg(typedKey);
    // Gateway Mode and the ZELTA board's options (named by the board itself) are switched on or off.
    return flagValue(value) ? QString() : QStringLiteral("%1: on or off").arg(typedKey);
}

BoardConfig readBoardConfig(KRVController& board)
{
    BoardConfig config;
    // The connections die with context when the call returns, so the lambdas, which capture locals
    // by reference, cannot outlive them.
    QObject context; // ends the connections below with this call
    switch (board.boardFamily().configuration) {
    case BoardConfig::Kind::PinsAndOptions:
        config.kind = BoardConfig::Kind::PinsAndOptions;
        QObject::connect(
            &board, &KRVController::firmwareConfigReceived, &context,
            [&config](const QList<WORD>& pins, const QList<FirmwareConfigVariable>& variables) {
                // Only as many pins as there are names are kept, so the text and JSON forms always
                // have a name for each pin.
                config.pins = pins.mid(0, kPinNames.size());
                config.options = variables;
                config.received = true;
            },
            Qt::DirectConnection);
        board.requestFirmwareConfig();
        break;
    case BoardConfig::Kind::NetworkAndGatewayMode: {
        config.kind = BoardConfig::Kind::NetworkAndGatewayMode;
        bool network = false;
        bool device = false;
        QObject::connect(
            &board, &KRVController::nwConfigReceived, &context,
            [&config, &network](DWORD mask, DWORD gateway) {
                config.mask = mask;
                config.gateway = gateway;
                network = true;
            },
            Qt::DirectConnection);
        QObject::connect(
            &board, &KRVController::firmwareConfigReceived, &context,
            [&config, &device](const QList<WORD>&, const QList<FirmwareConfigVariable>& variables) {
                // Gateway mode is the first variable's value; an empty list counts as off.
                config.gatewayMode = !variables.isEmpty() && variables.first().value;
                device = true;
            },
            Qt::DirectConnection);
        board.requestNetworkConfig();
        board.requestFirmwareConfig(); // its result says nothing; the signal does
        // Decided as soon as both requests return, so it counts only answers whose signals fired
        // during those calls.
        config.received = network && device;
        break;
    }
    case BoardConfig::Kind::None:
        break;
    }
    return config;
}

QString applyAssignment(BoardConfig& config, const QString& assignment)
{
    const qsizetype equals = assignment.indexOf(u'=');
    if (equals <= 0)
        return QStringLiteral("\"%1\" is not KEY=VALUE").arg(assignment);
    const QString key = keyOf(assignment.left(equals));
    const QString value = assignment.mid(equals + 1);
    if (config.kind == BoardConfig::Kind::PinsAndOptions) {
        // Pins are matched only up to the number the board sent, so a pin missing from the read
        // gives "no setting".
        for (qsizetype i = 0; i < kPinNames.size() && i < config.pins.size(); ++i) {
            if (keyOf(kPinNames.at(i)) != key)
                continue;
            const std::optional<WORD> word = pinWord(value);
            if (!word)
                return QStringLiteral("%1: a pin is 0 to 63, with L for active low, or -1").arg(kPinNames.at(i));
            config.pins[i] = *word;
            return QString();
        }
        // Option names come from the board's own list, so which options are accepted depends on
        // the model.
        for (FirmwareConfigVariable& option : config.options) {
            if (keyOf(option.name) != key)
                continue;
            const std::optional<bool> flag = flagValue(value);
            if (!flag)
                return QStringLiteral("%1: on or off").arg(option.name);
            option.value = *flag;
            return QString();
        }
    } else if (config.kind == BoardConfig::Kind::NetworkAndGatewayMode) {
        if (key == u"mask" || key == u"gateway") {
            const std::optional<QString> address = typedAddress(value);
            if (!address)
                return QStringLiteral("%1: an address of four numbers 0 to 255").arg(key);
            (key == u"mask" ? config.mask : config.gateway) = ipv4::parse(address->toStdString());
            return QString();
        }
        if (key == keyOf(kGatewayModeName)) {
            const std::optional<bool> flag = flagValue(value);
            if (!flag)
                return QStringLiteral("%1: on or off").arg(kGatewayModeName);
            config.gatewayMode = *flag;
            return QString();
        }
    }
    // Also reached for any key on a Kind::None config, which has no settings at all.
    return QStringLiteral("this board has no setting \"%1\"").arg(assignment.left(equals));
}

Outcome writeBoardConfig(KRVController& board, const BoardConfig& current, const BoardConfig& wanted)
{
    if (wanted.kind == BoardConfig::Kind::PinsAndOptions) {
        QList<bool> values;
        // Pins-and-options boards are sent every pin and every option value, not just the changed
        // ones; current is not consulted.
        for (const FirmwareConfigVariable& option : wanted.options)
            values.append(option.value);
        board.writeFirmwareConfig(wanted.pins, values);
        // The write is never answered; the save to flash is, and keeps the settings over a power cycle.
        return board.saveConfigToFlash();
    }
    if (wanted.kind == BoardConfig::Kind::NetworkAndGatewayMode) {
        // Each setting is answered on its own; every one is tried, and the first not taken is the outcome.
        Outcome outcome = Outcome::of(Outcome::Kind::Unchanged);
        // take replaces the outcome only while it still reports success, so a later success cannot
        // hide an earlier failure; when nothing differs, Unchanged is what comes back.
        auto take = [&outcome](const Outcome& setting) {
            if (outcome.succeeded())
                outcome = setting;
        };
        if (wanted.mask != current.mask)
            take(board.setIpMask(wanted.mask));
        if (wanted.gateway != current.gateway)
            take(board.setGateway(wanted.gateway));
        // Sent as the first variable with no pins, the same place readBoardConfig reads gateway
        // mode from.
        if (wanted.gatewayMode != current.gatewayMode)
            take(board.writeFirmwareConfig({}, {wanted.gatewayMode}));
        return outcome;
    }
    // Kind::None has nothing to write.
    return Outcome::of(Outcome::Kind::Unsupported);
}

bool sameSettings(const BoardConfig& a, const BoardConfig& b)
{
    // Configurations of different kinds never match.
    if (a.kind != b.kind)
        return false;
    if (a.kind == BoardConfig::Kind::PinsAndOptions)
        return a.pins == b.pins && a.options == b.options;
    // Two Kind::None configs compare the network fields, which both hold at their defaults, so
    // they match.
    return a.mask == b.mask && a.gateway == b.gateway && a.gatewayMode == b.gatewayMode;
}

QString configText(const BoardConfig& config)
{
    // One KEY=VALUE line per setting; config's dry run depends on this when it diffs line by line.
    QStringList lines;
    if (config.kind == BoardConfig::Kind::PinsAndOptions) {
        for (qsizetype i = 0; i < config.pins.size(); ++i)
            lines.append(kPinNames.value(i) + u'=' + pinText(config.pins.at(i)));
        for (const FirmwareConfigVariable& option : config.options)
            lines.append(option.name + u'=' + onOff(option.value));
    } else if (config.kind == BoardConfig::Kind::NetworkAndGatewayMode) {
        lines.append(QStringLiteral("mask=") + addressText(config.mask));
        lines.append(QStringLiteral("gateway=") + addressText(config.gateway));
        lines.append(kGatewayModeName + u'=' + onOff(config.gatewayMode));
    }
    return lines.join(u'\n');
}

QJsonObject configJson(const BoardConfig& config)
{
    QJsonObject object;
    if (config.kind == BoardConfig::Kind::PinsAndOptions) {
        // Pins are keyed by their names, and options by the board's own names with true or false.
        QJsonObject pins;
        for (qsizetype i = 0; i < config.pins.size(); ++i)
            pins.insert(kPinNames.value(i), pinJson(config.pins.at(i)));
        QJsonObject options;
        for (const FirmwareConfigVariable& option : config.options)
            options.insert(option.name, option.value);
        object.insert(QStringLiteral("pins"), pins);
        object.insert(QStringLiteral("options"), options);
    } else if (config.kind == BoardConfig::Kind::NetworkAndGatewayMode) {
        object.insert(QStringLiteral("mask"), addressText(config.mask));
        object.insert(QStringLiteral("gateway"), addressText(config.gateway));
        object.insert(kGatewayModeName, config.gatewayMode);
    }
    return object;
}

} // namespace krv::cli
