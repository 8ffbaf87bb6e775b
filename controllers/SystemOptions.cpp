/*
 * Maps a hardware model to the bits of its options byte that the user may switch, and converts
 * between that byte and per-option values. systemOptions is the single table:
 * systemOptionVariables reads each listed bit into a variable, systemOptionsByte packs values back
 * by the same list order, and settingsNotHeld names the listed options whose bits differ between
 * two bytes. Changing the order or bit of an entry therefore changes the meaning of every value
 * list built from it. warnAboutSystemOptionConflicts checks one combination on the J7 connector.
 */
#include "controllers/SystemOptions.h"

#include "seams/UserDialogs.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace krv {

namespace {

// Bounds how many caller values systemOptionsByte reads; no model here lists more than three
// options, so the list length normally decides first.
constexpr int kMaxValues = 10;

// Bits of the options byte.
constexpr int kJ7StepDirBit = 0; // also J5 on the A463
// The A463 reuses bits 0 and 1 for its J5 and J6 options, so a bit's meaning depends on the model.
constexpr int kJ8StepDirBit = 1; // also J6 on the A463
constexpr int kThcAdapterBit = 2;
constexpr int kEsiCheckBit = 3;

// Exact, case-sensitive match of the whole model text; "a410" or "A410 " matches nothing.
bool isOneOf(const std::string& model, std::initializer_list<std::string_view> models)
{
    return std::find(models.begin(), models.end(), std::string_view(model)) != models.end();
}

// D201 and C150 both offer this option, on bit 3.
SystemOption esiCheckOption()
{
    return {QStringLiteral("Disable ESI file check"),
            QStringLiteral("The firmware will run on any ESI file *WARNING! Unexpected Results"), kEsiCheckBit};
}

} // namespace

// The list order is the index contract for the values written back; a model not named below, such
// as "A999", gets an empty list and so no options at all.
QList<SystemOption> systemOptions(const std::string& model)
{
    QList<SystemOption> options;
    if (isOneOf(model, {"A410", "A414", "A566", "A554"})) {
        options.append({QStringLiteral("Enable J7 Step/Dir Channels"),
                        QStringLiteral("Switches J7 from Digital I/O to Step/Dir Channels"), kJ7StepDirBit});
        options.append({QStringLiteral("Enable J8 Step/Dir Channels"),
                        QStringLiteral("Switches J8 from Digital I/O to Step/Dir Channels"), kJ8StepDirBit});
        // Only the A566 and A554 add the THC option on bit 2; the A410 and A414 stay at two
        // options.
        if (isOneOf(model, {"A566", "A554"})) {
            options.append({QStringLiteral("Enable J7 THC Adapter"),
                            QStringLiteral("Allows Reading Tip Voltage via R9ISO THC Adapter on J7"), kThcAdapterBit});
        }
    } else if (model == "A463") {
        options.append({QStringLiteral("Enable J5 Step/Dir Channels"), QStringLiteral("Enables J5 Step/Dir ESTOP"),
                        kJ7StepDirBit});
        options.append({QStringLiteral("Enable J6 Step/Dir Channels"), QStringLiteral("Enables J6 Step/Dir ESTOP"),
                        kJ8StepDirBit});
        options.append({QStringLiteral("Enable J4 THC Adapter"),
                        QStringLiteral("Allows Reading Tip Voltage via R9ISO THC Adapter on J4"), kThcAdapterBit});
    } else if (model == "D201") {
        options.append({QStringLiteral("Enable J1 THC Adapter"),
                        QStringLiteral("Allows Reading Tip Voltage via R9ISO THC Adapter on J1"), kThcAdapterBit});
        options.append(esiCheckOption());
    } else if (model == "C150") {
        options.append(esiCheckOption());
    }
    return options;
}

QList<FirmwareConfigVariable> systemOptionVariables(const std::string& model, quint8 optionsByte)
{
    QList<FirmwareConfigVariable> variables;
    const QList<SystemOption> options = systemOptions(model);
    for (const SystemOption& option : options)
        variables.append({option.name, option.description, ((optionsByte >> option.bit) & 1) != 0, true});
    return variables;
}

quint8 systemOptionsByte(const std::string& model, const QList<bool>& values)
{
    const QList<SystemOption> options = systemOptions(model);
    // Extra values are ignored and missing ones stay off: an A410 with values {true, true, true}
    // has two options, so the byte is 0x03.
    const int count = std::min({int(options.size()), int(values.size()), kMaxValues});
    quint8 byte = 0;
    for (int i = 0; i < count; ++i) {
        // Value i sets options[i].bit, not bit i: a D201 with {false, true} sets bit 3, giving
        // 0x08.
        if (values.at(i))
            byte |= quint8(1u << options.at(i).bit);
    }
    return byte;
}

bool warnAboutSystemOptionConflicts(const std::string& model, quint8 optionsByte)
{
    // Mask 0x05: the warning needs both bit 0 and bit 2 set; the A463, whose bits 0 and 2 are J5
    // and J4, is never checked.
    const quint8 j7StepDirAndThc = (1u << kJ7StepDirBit) | (1u << kThcAdapterBit);
    if (!isOneOf(model, {"A410", "A414", "A566", "A554"}) || (optionsByte & j7StepDirAndThc) != j7StepDirAndThc)
        return false;
    // Only informs; the caller goes on to send the byte whatever this returns.
    UserDialogs::critical(nullptr, QStringLiteral("CONFIG ERROR"),
                          QStringLiteral("You have enabled StepGen and THC Adapter at the same time on J7. This may "
                                         "cause problems.  Enable only one option on J7"));
    return true;
}

QStringList firmwarePinNames()
{
    // The order matches the pin words of the configuration, so index i names pin word i.
    return {QStringLiteral("IN_EStop1"), QStringLiteral("IN_EStop2"), QStringLiteral("IN_KeyLock"),
            QStringLiteral("OUT_AuxCPULED"), QStringLiteral("OUT_AuxErrorLED")};
}

QStringList settingsNotHeld(const std::string& model, const QList<quint16>& writtenPins, quint8 writtenOptions,
                            const QList<quint16>& heldPins, quint8 heldOptions)
{
    QStringList differing;
    const QStringList pinNames = firmwarePinNames();
    // Only as many pins as there are names are compared; a pin with no held counterpart counts as
    // not held, so an empty held list names every written pin.
    for (qsizetype i = 0; i < writtenPins.size() && i < pinNames.size(); ++i) {
        if (i >= heldPins.size() || heldPins.at(i) != writtenPins.at(i))
            differing.append(pinNames.at(i));
    }
    // Options are compared bit by bit within the model's own list, so a difference in a bit no
    // option uses is never reported.
    for (const SystemOption& option : systemOptions(model)) {
        const int mask = 1 << option.bit;
        if ((writtenOptions & mask) != (heldOptions & mask))
            differing.append(option.name);
    }
    return differing;
}

} // namespace krv
