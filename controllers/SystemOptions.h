#pragma once

#include "protocol/FirmwareConfigVariable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <string>

namespace krv {

// One bit of a ZELTA board's options byte that its hardware model lets the user switch.
struct SystemOption
{
    QString name;
    QString description;
    int bit = 0;
};

// The options a hardware model ("A410", ...) offers, in the order the user sees them; that order is also
// the index of each value written back. Empty for models without options.
QList<SystemOption> systemOptions(const std::string& model);

// The options of `model` as variables, each set from its bit of `optionsByte` and edited with a check box.
QList<FirmwareConfigVariable> systemOptionVariables(const std::string& model, quint8 optionsByte);

// The options byte for the values of `model`'s options, in their order: bits no option names stay 0, and
// options without a value count as off. At most 10 values are used.
quint8 systemOptionsByte(const std::string& model, const QList<bool>& values);

// The names of a ZELTA board's five firmware pins, in the order of their pin words.
QStringList firmwarePinNames();

// The settings a board does not hold, by name: the pins among the first five of `written` whose word differs
// from `held`'s, then the options of `model` whose bit differs between the two options bytes.
QStringList settingsNotHeld(const std::string& model, const QList<quint16>& writtenPins, quint8 writtenOptions,
                            const QList<quint16>& heldPins, quint8 heldOptions);

// Tells the user about option combinations that fight over one connector (the configuration is sent all the
// same). True when it did.
bool warnAboutSystemOptionConflicts(const std::string& model, quint8 optionsByte);

} // namespace krv
